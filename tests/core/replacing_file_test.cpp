#include "core/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "output/output_fixtures.h"

namespace mavok {
namespace {

using test::TempDir;

std::span<const char> text(const std::string& s) { return {s.data(), s.size()}; }

// Every entry below the directory, relative paths, sorted.
std::vector<std::string> allEntries(const TempDir& tmp) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp.path())) {
        names.push_back(std::filesystem::relative(e.path(), tmp.path()).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileReplacer, ReplacesTheTargetInItsOwnDirectoryWithEitherSyncPolicy) {
    for (const FileSync sync : {FileSync::None, FileSync::BeforeRename}) {
        TempDir tmp;
        ASSERT_EQ(::mkdir((tmp.path() + "/sub").c_str(), 0777), 0);
        {
            FileReplacer old;
            ASSERT_EQ(old.create(tmp.dir().fd, "sub/a.txt"), Error::None);
            ASSERT_EQ(old.write(text("old contents")), Error::None);
            ASSERT_EQ(old.commit(sync), Error::None);
        }
        FileReplacer f;
        ASSERT_EQ(f.create(tmp.dir().fd, "sub/a.txt"), Error::None);
        ASSERT_EQ(f.write(text("new")), Error::None);
        // Until the commit the target keeps its old contents, and the
        // temporary file lies beside it, not in the top directory.
        EXPECT_EQ(tmp.read("sub/a.txt"), "old contents");
        const std::vector<std::string> during = allEntries(tmp);
        ASSERT_EQ(during.size(), 3u);
        EXPECT_EQ(during[0], "sub");
        EXPECT_EQ(during[1].rfind("sub/.mavok-", 0), 0u) << during[1];
        ASSERT_EQ(f.commit(sync), Error::None);
        EXPECT_FALSE(f.isOpen());
        EXPECT_EQ(tmp.read("sub/a.txt"), "new");
        EXPECT_EQ(allEntries(tmp), (std::vector<std::string>{"sub", "sub/a.txt"}));
    }
}

TEST(FileReplacer, FailuresLeaveTheTargetAndNoTemporaryFile) {
    TempDir tmp;
    FileReplacer f;
    EXPECT_EQ(f.commit(FileSync::None), Error::NotOpenForWriting);
    EXPECT_EQ(f.create(tmp.dir().fd, std::string("a\0b", 3)), Error::BadPathName);
    EXPECT_EQ(f.create(tmp.dir().fd, std::string(kMaxReplacedPathBytes + 1, 'x')), Error::NameTooLong);
    // A directory part long enough that the temporary name cannot follow it.
    EXPECT_EQ(f.create(tmp.dir().fd, std::string(kMaxReplacedPathBytes - 10, 'x') + "/a"), Error::NameTooLong);
    EXPECT_EQ(f.create(tmp.dir().fd, "missing/a.txt"), Error::FileNotFound);
    EXPECT_FALSE(f.isOpen());
    EXPECT_TRUE(tmp.files().empty());

    // The rename fails over a directory that is not empty: the directory
    // stays and the temporary file goes.
    ASSERT_EQ(::mkdir((tmp.path() + "/d").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((tmp.path() + "/d/inner").c_str(), 0777), 0);
    ASSERT_EQ(f.create(tmp.dir().fd, "d"), Error::None);
    ASSERT_EQ(f.write(text("x")), Error::None);
    EXPECT_NE(f.commit(FileSync::BeforeRename), Error::None);
    EXPECT_EQ(allEntries(tmp), (std::vector<std::string>{"d", "d/inner"}));

    // A file discarded (or dropped) unfinished leaves nothing behind.
    ASSERT_EQ(f.create(tmp.dir().fd, "b.txt"), Error::None);
    f.discard();
    { FileReplacer g; ASSERT_EQ(g.create(tmp.dir().fd, "c.txt"), Error::None); }
    EXPECT_EQ(tmp.files(), std::vector<std::string>{"d"});
}

}  // namespace
}  // namespace mavok

// Error codes of the library: one 16-bit set for the library's own failures
// and for the platform services it uses. 0 is success.
#pragma once

#include <cstdint>
#include <string_view>

namespace mavok {

// X(name, value) for every error, in value order.
#define MAVOK_ERROR_LIST(X) \
    X(NullPointer, 1) \
    X(OutOfMemory, 2) \
    X(InvalidMeshType, 3) \
    X(InvalidCoordsShape, 4) \
    X(InvalidConnectShape, 5) \
    X(InvalidBits, 6) \
    X(InvalidScaleStrategy, 7) \
    X(InvalidNormalType, 8) \
    X(InvalidTextureStorage, 9) \
    X(InvalidUVShape, 10) \
    X(InvalidArray2DShape, 11) \
    X(InvalidTexSample, 12) \
    X(InvalidTexSampleMode, 13) \
    X(InvalidTexSampleConfig, 14) \
    X(InvalidTexShape, 15) \
    X(MissingNodalField, 16) \
    X(InvalidScaleOver, 17) \
    X(InvalidNodalRgbFieldCount, 18) \
    X(InvalidFuncShaderBuiltin, 19) \
    X(InvalidFuncCoordMode, 20) \
    X(InvalidShaderTag, 21) \
    X(InvalidPolynomialOrder, 22) \
    X(MissingPolynomialMap, 23) \
    X(InvalidDistortionModel, 24) \
    X(InvalidSeparablePSF, 25) \
    X(InvalidPsfType, 26) \
    X(InvalidCoordSys, 27) \
    X(InvalidSubPixelCenterMap, 28) \
    X(InvalidRenderMode, 29) \
    X(InvalidGeometrySchedulingMode, 30) \
    X(InvalidSaveStrategy, 31) \
    X(InvalidImageMode, 32) \
    X(InvalidHullMode, 33) \
    X(InvalidNewtonSeedMode, 34) \
    X(InvalidNewtonSeedReuse, 35) \
    X(InvalidValidateInputMode, 36) \
    X(InvalidReportMode, 37) \
    X(InvalidBufferMode, 38) \
    X(InvalidImageFormat, 39) \
    X(PermissionDenied, 40) \
    X(SystemResources, 41) \
    X(Unsupported, 42) \
    X(Unexpected, 43) \
    X(DiskQuota, 44) \
    X(FileTooBig, 45) \
    X(InputOutput, 46) \
    X(NoSpaceLeft, 47) \
    X(DeviceBusy, 48) \
    X(AccessDenied, 49) \
    X(BrokenPipe, 50) \
    X(NotOpenForWriting, 51) \
    X(LockViolation, 52) \
    X(WouldBlock, 53) \
    X(NoDevice, 54) \
    X(FileBusy, 55) \
    X(Canceled, 56) \
    X(Unimplemented, 57) \
    X(CorruptedData, 58) \
    X(EndOfStream, 59) \
    X(ReadFailed, 60) \
    X(Unseekable, 61) \
    X(UnsupportedOperation, 62) \
    X(EnvironmentVariableMissing, 63) \
    X(UnrecognizedFormat, 64) \
    X(NoRenderGroups, 65) \
    X(InvalidRenderGroupWorkers, 66) \
    X(FullStatsRequiresSingleRasterWorker, 67) \
    X(NoCameras, 68) \
    X(InvalidCameraPixels, 69) \
    X(InvalidCameraPixelSize, 70) \
    X(InvalidCameraFocalLength, 71) \
    X(InvalidCameraSubSample, 72) \
    X(InvalidCameraRoi, 73) \
    X(InvalidCameraRotation, 74) \
    X(InvalidCameraDistortion, 75) \
    X(InvalidCameraPsf, 76) \
    X(DistortionNotSuppedWithTri3Opt, 77) \
    X(NoMeshes, 78) \
    X(ZeroCoordinateCount, 79) \
    X(ZeroElementCount, 80) \
    X(InvalidCoordinateDimensions, 81) \
    X(InvalidConnectivityDimensions, 82) \
    X(InvalidDisplacementDimensions, 83) \
    X(InvalidNodalFieldDimensions, 84) \
    X(InvalidUvDimensions, 85) \
    X(InvalidTextureDimensions, 86) \
    X(InvalidShaderBitDepth, 87) \
    X(InvalidScalingBounds, 88) \
    X(InvalidFuncShaderParams, 89) \
    X(MissingUvs, 90) \
    X(InvalidTotalThreads, 91) \
    X(InvalidFrameBatchSize, 92) \
    X(InvalidGeomJobsInFlight, 93) \
    X(InvalidGeomWorkersPerJob, 94) \
    X(InvalidRasterWorkersPerJob, 95) \
    X(InvalidTileSizeMin, 96) \
    X(InvalidTileSizeMax, 97) \
    X(InvalidTileSizeRange, 98) \
    X(InvalidTileSizeOverride, 99) \
    X(InvalidGlobalSubpxTileSizeMin, 100) \
    X(InvalidGlobalSubpxTileSizeMax, 101) \
    X(InvalidGlobalSubpxTileSizeRange, 102) \
    X(InvalidGlobalSubpxTileSizeOverride, 103) \
    X(GlobalSubpxTileSizeNotAligned, 104) \
    X(InvalidGlobalSubpxStripeSizeMin, 105) \
    X(InvalidGlobalSubpxStripeSizeMax, 106) \
    X(InvalidGlobalSubpxStripeSizeRange, 107) \
    X(InvalidGlobalSubpxStripeSizeOverride, 108) \
    X(GlobalSubpxStripeSizeNotAligned, 109) \
    X(InvalidBackgroundValue, 110) \
    X(InvalidSaveFrameBuffCount, 111) \
    X(InvalidImageSaveOpts, 112) \
    X(InvalidOutputNameFormat, 113) \
    X(InvalidFullStatsFormats, 114) \
    X(InvalidBenchCaptureBuff, 115) \
    X(InvalidRasterHaloPxOverride, 116) \
    X(UnsuppedImageModeFieldCount, 117) \
    X(InvalidOutputBuff, 118) \
    X(NoMeshFrames, 119) \
    X(NoOutputFields, 120) \
    X(InvalidConnectivityIndex, 121) \
    X(DegenerateElementIndices, 122) \
    X(NonFiniteCoordinates, 123) \
    X(NonFiniteDisplacements, 124) \
    X(NonFiniteNodalFields, 125) \
    X(NonFiniteUvs, 126) \
    X(NonFiniteTexels, 127) \
    X(PathAlreadyExists, 128) \
    X(SymLinkLoop, 129) \
    X(LinkQuotaExceeded, 130) \
    X(FileNotFound, 131) \
    X(NotDir, 132) \
    X(ReadOnlyFileSystem, 133) \
    X(NetworkNotFound, 134) \
    X(NameTooLong, 135) \
    X(BadPathName, 136) \
    X(PipeBusy, 137) \
    X(AntivirusInterference, 138) \
    X(ProcessFdQuotaExceeded, 139) \
    X(SystemFdQuotaExceeded, 140) \
    X(IsDir, 141) \
    X(FileLocksUnsupported, 142) \
    X(Streaming, 143) \
    X(SingularJac, 144) \
    X(DistortionInvFailed, 145) \
    X(ThreadQuotaExceeded, 146) \
    X(LockedMemoryLimitExceeded, 147) \
    X(DivisionByZero, 148) \
    X(MissingUVsForFuncShader, 149) \
    X(MissingWorldDeformedCoords, 150) \
    X(NoResult, 151) \
    X(Overflow, 152) \
    X(InvalidCharacter, 153) \
    X(WriteFailed, 154) \
    X(Timeout, 155) \
    X(BufferTooSmall, 156) \
    X(ConcurrencyUnavailable, 157) \
    X(ConnectionResetByPeer, 158) \
    X(NotOpenForReading, 159) \
    X(SocketUnconnected, 160) \
    X(MessageOversize, 161) \
    X(NetworkDown, 162) \
    X(PortUnreachable, 163) \
    X(OperationUnsupported, 164) \
    X(FileSystem, 165) \
    X(UnrecognizedVolume, 166) \
    X(DirNotEmpty, 167) \
    X(CrossDevice, 168) \
    X(HardwareFailure, 169) \
    X(NotLink, 170) \
    X(UnsupportedReparsePointType, 171) \
    X(NotTerminalDevice, 172) \
    X(NonResizable, 173) \
    X(ProcessNotFound, 174) \
    X(CurrentDirUnlinked, 175) \
    X(InvalidWtf8, 176) \
    X(InvalidExe, 177) \
    X(InvalidBatchScriptArg, 178) \
    X(ResourceLimitReached, 179) \
    X(InvalidUserId, 180) \
    X(InvalidProcessGroupId, 181) \
    X(InvalidName, 182) \
    X(ProcessAlreadyExec, 183) \
    X(ClockUnavailable, 184) \
    X(EntropyUnavailable, 185) \
    X(AddressInUse, 186) \
    X(AddressUnavailable, 187) \
    X(AddressFamilyUnsupported, 188) \
    X(ProtocolUnsupportedBySystem, 189) \
    X(ProtocolUnsupportedByAddressFamily, 190) \
    X(SocketModeUnsupported, 191) \
    X(OptionUnsupported, 192) \
    X(SocketNotListening, 193) \
    X(ConnectionAborted, 194) \
    X(BlockedByFirewall, 195) \
    X(ProtocolFailure, 196) \
    X(ConnectionPending, 197) \
    X(ConnectionRefused, 198) \
    X(HostUnreachable, 199) \
    X(NetworkUnreachable, 200) \
    X(FastOpenAlreadyInProgress, 201) \
    X(SocketNotBound, 202) \
    X(InterfaceNotFound, 203) \
    X(UnknownHostName, 204) \
    X(ResolvConfParseFailed, 205) \
    X(InvalidDnsARecord, 206) \
    X(InvalidDnsAAAARecord, 207) \
    X(InvalidDnsCnameRecord, 208) \
    X(NameServerFailure, 209) \
    X(NoAddressReturned, 210) \
    X(DetectingNetworkConfigurationFailed, 211) \
    X(Closed, 212) \
    X(WindowTooSmall, 213) \
    X(ParseFailed, 214) \
    X(UnresolvedScope, 215) \
    X(InvalidEnd, 216) \
    X(Incomplete, 217) \
    X(NonCanonical, 218) \
    X(CodepointTooLarge, 219) \
    X(Utf8ExpectedContinuation, 220) \
    X(Utf8OverlongEncoding, 221) \
    X(Utf8CodepointTooLarge, 222) \
    X(Utf8InvalidStartByte, 223) \
    X(ExpectedSecondSurrogateHalf, 224) \
    X(StreamTooLong, 225) \
    X(InvalidHostName, 226) \
    X(TooManyParentDirs, 227) \
    X(InvalidHandle, 228) \
    X(Utf8EncodesSurrogateHalf, 229) \
    X(NotNtPath, 230) \
    X(AlreadyTerminated, 231) \
    X(InvalidArg0, 232) \
    X(UnrecoverableInvalidExe, 233) \
    X(SectionOversize, 234) \
    X(MappingAlreadyExists, 235) \
    X(InvalidCameraCsv, 236) \
    X(MissingCameraField, 237)

// The enumerators come from MAVOK_ERROR_LIST, the same list that fills the name table in
// error.cpp. Adding or renumbering an error therefore means editing only the list and kErrorCount.
// The underlying type is 16 bits, so values must stay below 65536. None is declared by hand and is
// kept out of the list; that keeps index 0 of the name table empty and makes failed() and
// MAVOK_TRY treat it as success.
enum class Error : std::uint16_t {
    None = 0,
// Each X(name, value) entry expands to `name = value,`, so enumerators receive the listed values
// explicitly rather than by position. A gap or repeat in the list is therefore not corrected here;
// only error.cpp's compile-time check catches it.
#define MAVOK_ERROR_ENUM(name, value) name = value,
    // The expansion leaves a trailing comma after the last enumerator, which an enum body allows.
    MAVOK_ERROR_LIST(MAVOK_ERROR_ENUM)
#undef MAVOK_ERROR_ENUM
};

inline constexpr std::uint16_t kErrorCount = 238;  // values 0 to 237

// The error's name ("" for None and for values outside the set).
std::string_view errorName(Error e) noexcept;

// Maps a Linux errno value to the platform error of the same condition;
// anything without a counterpart is Unexpected.
Error errorFromErrno(int errno_value) noexcept;

// Any nonzero value counts as a failure, including values outside the list.
constexpr bool failed(Error e) noexcept { return e != Error::None; }

}  // namespace mavok

// Propagates a failure: evaluates expr once and returns its error when set.
#define MAVOK_TRY(expr)                                   \
    do {                                                  \
        if (const ::mavok::Error mavok_try_e_ = (expr);   \
            mavok_try_e_ != ::mavok::Error::None)         \
            return mavok_try_e_;                          \
    } while (0)

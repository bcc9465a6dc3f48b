// Conversion of the caller's RenderOptionsInput into RenderOptions: every
// enumeration checked and narrowed, every zero count or size replaced by its
// default.
#pragma once

#include <memory_resource>
#include <span>

#include "core/error.h"
#include "core/types.h"
#include "mavok.h"

namespace mavok {

// The formats the diagnostic maps of full statistics are written in: 8-bit
// ".bmp" scaled to the data's range, then unscaled ".csv".
std::span<const ImageSaveOpts> fullStatsFormats() noexcept;

// Converts the options; the one ImageSaveOpts record is allocated from r and
// lives as long as r keeps it (use the call's arena). Checks run in order:
// InvalidRenderMode, InvalidGeometrySchedulingMode, InvalidSaveStrategy,
// InvalidImageMode, InvalidHullMode, InvalidNewtonSeedMode,
// InvalidNewtonSeedReuse, InvalidValidateInputMode, InvalidReportMode,
// InvalidBufferMode, OutOfMemory, InvalidImageFormat, InvalidScaleStrategy.
// Ranges between fields are left to validation. NullPointer for a null in.
Error convertRenderOptions(std::pmr::memory_resource& r, const RenderOptionsInput* in, RenderOptions& out) noexcept;

}  // namespace mavok

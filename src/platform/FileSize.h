// A file's size told without reading it, and the refusal of files too large to read whole.
#pragma once

#include "platform/AnsiString.h"

#include <cstdint>
#include <optional>

// Bytes a file holds; nullopt when it is no file that can be told (name mapped as in Paths.h).
std::optional<int64_t> FileByteSize(const AnsiString &name);
// Why a file larger than limit bytes is not read: "размер файла N МБ больше допустимого (M МБ)"
// (megabytes rounded up); empty when the file is not larger (or its size cannot be told).
AnsiString FileTooLargeReason(const AnsiString &name, int64_t limit);
// Why something that is there but is no regular file is not read as one: "это папка, а не
// файл", "это именованный канал, а не файл", "это устройство, а не файл"...; empty when the
// name is a regular file (or a link to one) or names nothing.
AnsiString NotAFileReason(const AnsiString &name);
// The same by the file's type (st_mode); empty for a regular file.
AnsiString NotAFileReasonOfMode(unsigned mode);
// "N МБ больше допустимого (M МБ)", megabytes rounded up.
AnsiString SizeOverLimit(int64_t size, int64_t limit);

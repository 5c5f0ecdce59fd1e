#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// File extension, lower case with its dot (".jpg"), to content type.
using MimeTable = std::map<std::string, std::string, std::less<>>;

// The content type of a file extension given with its dot (".JPG"), letter case ignored: the
// built-in types, extended and overridden by the types the host registers (read once, on first
// use). Empty when the extension is unknown.
std::string TypeByExtension(std::string_view ext);

// The types known on every host.
MimeTable BuiltinMimeTypes();

// Types that a host table may not change: recorders store MPEG transport streams as .ts, .m2ts
// and .mts, which common mime.types files give to text and 3D-model formats.
MimeTable PinnedMimeTypes();

// Adds the extensions that a mime.types text registers ("type ext ext ...", one type a line, "#"
// starts a comment) to table, replacing earlier entries. A text/* type without a charset gets
// "; charset=utf-8"; lines whose type is not "type/subtype" are skipped.
void AddMimeTypes(MimeTable& table, std::string_view text);

// The built-in types, then the mime.types files in order, a later one overriding an earlier one
// (a file that cannot be read is skipped), then the pinned types over all of them.
MimeTable LoadMimeTable(std::span<const std::filesystem::path> files);

// Looks ext (with its dot) up in table, letter case ignored; empty when absent.
std::string LookupMimeType(const MimeTable& table, std::string_view ext);

}  // namespace platform

/*
 * Tests the extension-to-media-type tables: the builtin table, AddMimeTypes, which parses
 * mime.types text into a MimeTable, and LoadMimeTable, which applies files in order over the
 * builtins. TypeByExtension is also checked. Lookups through LookupMimeType take the extension
 * with its leading dot, ignore letter case and return an empty string for unknown extensions. Any
 * text type gains a utf-8 charset parameter, and the transport stream extensions end up as
 * video/mp2t whatever a file says.
 */
#include "platform/static/mime_types.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Lookup {
  const char* ext;
  const char* want;
};

// Checks every extension and names the failing one in the message.
void expectLookups(const platform::MimeTable& table, const std::vector<Lookup>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(platform::LookupMimeType(table, c.ext), c.want) << c.ext;
  }
}

TEST(MimeTypes, BuiltinTableIgnoresLetterCase) {
  // Keys include the leading dot, so "jpg", "" and "." find nothing. ".txt" is not among the
  // builtins.
  expectLookups(platform::BuiltinMimeTypes(), {
                                                  {".avif", "image/avif"},
                                                  {".CSS", "text/css; charset=utf-8"},
                                                  {".gif", "image/gif"},
                                                  {".htm", "text/html; charset=utf-8"},
                                                  {".Html", "text/html; charset=utf-8"},
                                                  {".jpeg", "image/jpeg"},
                                                  {".JPG", "image/jpeg"},
                                                  {".js", "text/javascript; charset=utf-8"},
                                                  {".mjs", "text/javascript; charset=utf-8"},
                                                  {".json", "application/json"},
                                                  {".pdf", "application/pdf"},
                                                  {".png", "image/png"},
                                                  {".svg", "image/svg+xml"},
                                                  {".wasm", "application/wasm"},
                                                  {".webp", "image/webp"},
                                                  {".xml", "text/xml; charset=utf-8"},
                                                  {".txt", ""},
                                                  {"jpg", ""},
                                                  {"", ""},
                                                  {".", ""},
                                              });
}

TEST(MimeTypes, AddsRegisteredTypes) {
  platform::MimeTable table = platform::BuiltinMimeTypes();
  // Each line holds a type followed by extensions separated by spaces or tabs. '#' starts a
  // comment anywhere on a line, and leading blanks and a trailing CR are dropped. A type with no
  // extensions adds nothing, and a type with no slash or with parameters is skipped. The last line
  // needs no newline.
  platform::AddMimeTypes(table,
                         "# media types\n"
                         "image/x-png\t\tpng PNG2\n"
                         "text/plain txt text  # trailing note\n"
                         "text/html html htm\n"
                         "TEXT/X-Shout yell\n"
                         "application/x-nothing\n"
                         "  text/markdown\tmd markdown\r\n"
                         "not-a-type foo\n"
                         "text/x-c;charset=latin1 c\n"
                         "application/x-tar tar #tgz\n"
                         "#application/x-hidden hid\n"
                         "application/x-last last");
  // Added lines override builtins such as .png, and "PNG2" is found as .png2. The type keeps its
  // own letter case, and a TEXT/ prefix in any case still gains the charset parameter. Extensions
  // after '#' and on commented lines are not registered.
  expectLookups(table, {
                           {".png", "image/x-png"},
                           {".png2", "image/x-png"},
                           {".txt", "text/plain; charset=utf-8"},
                           {".text", "text/plain; charset=utf-8"},
                           {".html", "text/html; charset=utf-8"},
                           {".yell", "TEXT/X-Shout; charset=utf-8"},
                           {".md", "text/markdown; charset=utf-8"},
                           {".markdown", "text/markdown; charset=utf-8"},
                           {".tar", "application/x-tar"},
                           {".last", "application/x-last"},
                           {".jpg", "image/jpeg"},
                           {".foo", ""},
                           {".c", ""},
                           {".tgz", ""},
                           {".hid", ""},
                       });
  // The CR before the final line break is stripped, so no key ends in '\r'.
  EXPECT_EQ(table.count(".markdown\r"), 0u);
}

TEST(MimeTypes, LaterFilesOverrideEarlierOnes) {
  // The process id in the name gives each run its own directory.
  const fs::path dir =
      fs::temp_directory_path() / ("mime_types_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "first") << "image/x-first one shared\nimage/x-own jpg\n";
  std::ofstream(dir / "second") << "image/x-second shared\n";
  // The missing file in the middle is skipped, and loading continues with the next file.
  const std::vector<fs::path> files = {dir / "first", dir / "missing", dir / "second"};

  const platform::MimeTable table = platform::LoadMimeTable(files);
  fs::remove_all(dir);

  // .shared comes from the later file, .jpg is overridden by the first file, and .png still comes
  // from the builtins.
  expectLookups(table, {
                           {".one", "image/x-first"},
                           {".shared", "image/x-second"},
                           {".jpg", "image/x-own"},
                           {".png", "image/png"},
                       });
}

TEST(MimeTypes, TransportStreamsStayVideoWhateverTheHostSays) {
  const fs::path dir =
      fs::temp_directory_path() / ("mime_types_ts_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // This host file tries to give ts, mts and m2ts other types.
  std::ofstream(dir / "mime.types") << "text/vnd.trolltech.linguist ts\n"
                                       "model/vnd.mts mts\n"
                                       "application/x-other m2ts\n"
                                       "video/x-kept tsv\n";
  const std::vector<fs::path> hostSaysOtherwise = {dir / "mime.types"};
  const platform::MimeTable overridden = platform::LoadMimeTable(hostSaysOtherwise);
  const platform::MimeTable noHostTable = platform::LoadMimeTable({});
  fs::remove_all(dir);

  // Whether the host file conflicts or no files are loaded at all, the three transport stream
  // extensions map to video/mp2t in any letter case.
  for (const auto* table : {&overridden, &noHostTable}) {
    expectLookups(*table, {
                              {".ts", "video/mp2t"},
                              {".TS", "video/mp2t"},
                              {".m2ts", "video/mp2t"},
                              {".mts", "video/mp2t"},
                              {".jpg", "image/jpeg"},
                          });
  }
  EXPECT_EQ(platform::LookupMimeType(overridden, ".tsv"), "video/x-kept");  // only those three
}

TEST(MimeTypes, HostTableKeepsTheBuiltinsAndIgnoresCase) {
  // These checks rely only on builtin and forced entries, so they hold whatever files the host
  // provides.
  EXPECT_EQ(platform::TypeByExtension(".JPG"), "image/jpeg");
  EXPECT_EQ(platform::TypeByExtension(".HTM"), "text/html; charset=utf-8");
  EXPECT_EQ(platform::TypeByExtension(".Ts"), "video/mp2t");
  EXPECT_EQ(platform::TypeByExtension(".no-such-extension"), "");
}

}  // namespace

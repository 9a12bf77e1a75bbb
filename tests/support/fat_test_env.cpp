/*
 * Helpers that let tests check the FAT reader against independent tools. Images are made and
 * queried by running command-line programs such as mkfs.fat and mcopy, while ListDirectory and
 * MountImage drive the reader itself. A tool that fails while an image is being made throws; a
 * failed mount is recorded as a gtest failure.
 */
#include "support/fat_test_env.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

namespace morval::test {

ScratchDir::ScratchDir() {
  char tmpl[] = "/tmp/morval-fat-XXXXXX";
  // mkdtemp overwrites the X's in place, so tmpl must be a writable array.
  if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing, as a destructor must.
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // Opening at the end makes tellg the file's size. A file that cannot be opened gives an empty
  // vector, just like an empty file.
  std::vector<std::uint8_t> bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::string MtoolsPath(const std::string& dos_path) {
  std::string out = "::/";
  for (char c : dos_path) out += c == '\\' ? '/' : c;
  return out;
}

namespace {

void MustRun(const std::string& command) {
  ToolRun r = RunTool(command);
  if (r.exit_code != 0) throw std::runtime_error(command + ": " + r.output);
}

// In KB, the unit mkfs.fat takes: 40960 is 81920 sectors, enough for the 65525 clusters FAT32
// needs.
int SizeKbFor(int fat_bits) { return fat_bits == 12 ? 1440 : fat_bits == 16 ? 16384 : 40960; }

}  // namespace

void MakeImageWithMtools(const std::string& path, int fat_bits, const std::vector<std::string>& dirs,
                         const std::vector<MtoolsFile>& files) {
  std::string img = ShellQuote(path);
  MustRun("mkfs.fat -C -F " + std::to_string(fat_bits) + " -i 1234ABCD " + img + " " +
          std::to_string(SizeKbFor(fat_bits)));
  // Parents must come before their children in `dirs`, since mmd runs once for each.
  for (const std::string& d : dirs) MustRun("mmd -i " + img + " " + ShellQuote(MtoolsPath(d)));
  std::string source = path + ".src";
  for (const MtoolsFile& f : files) {
    // The temporary stream closes at the end of this statement, so the contents are on disk before
    // mcopy reads them. Each file reuses and truncates the same source.
    std::ofstream(source, std::ios::binary) << f.contents;
    MustRun("mcopy -i " + img + " " + ShellQuote(source) + " " + ShellQuote(MtoolsPath(f.dos_path)));
  }
  std::remove(source.c_str());
}

std::string MattribLetters(const std::string& image, const std::string& dos_path) {
  ToolRun r = RunTool("mattrib -i " + ShellQuote(image) + " " + ShellQuote(MtoolsPath(dos_path)));
  // Cut before "::" so that letters in the path are not taken for attributes.
  std::string flags = r.output.substr(0, r.output.find("::"));
  std::string out;
  for (char letter : std::string("RHSA"))
    if (flags.find(letter) != std::string::npos) out += letter;
  return out;
}

std::vector<std::string> Listing::Names() const {
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  return names;
}

Listing ListDirectory(Volume& volume, const DosPath& dir) {
  Listing listing;
  Result<std::unique_ptr<DirectoryReader>> reader = volume.OpenDirectory(dir);
  if (!reader.ok()) {
    listing.open = reader.status();
    return listing;
  }
  // Bounded: a listing that never ended would be a fault of its own.
  for (int i = 0; i < 1'000'000; ++i) {
    Result<std::optional<DirEntry>> next = (*reader)->Next();
    if (!next.ok()) {
      // Entries read before the error stay in the listing.
      listing.end = next.status();
      return listing;
    }
    if (!next->has_value()) return listing;
    listing.entries.push_back(**next);
  }
  ADD_FAILURE() << "the directory never ended";
  return listing;
}

std::unique_ptr<Volume> MountImage(const std::string& path, const fat::FatMountOptions& options) {
  std::string why;
  Result<std::unique_ptr<Volume>> volume = fat::OpenFatImage(path, options, &why);
  if (!volume.ok()) {
    ADD_FAILURE() << "cannot mount " << path << ": " << why;
    return nullptr;
  }
  return std::move(*volume);
}

// "DOS\A.TXT" gives {"DOS", "A.TXT"} and "" gives no components, the root. A trailing backslash
// adds nothing, but a leading or doubled one gives an empty component.
DosPath SplitDosPath(const std::string& path) {
  DosPath out;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t cut = path.find('\\', start);
    if (cut == std::string::npos) cut = path.size();
    out.push_back(path.substr(start, cut - start));
    start = cut + 1;
  }
  return out;
}

std::string GetfattrDosAttrib(const std::string& path) {
  // getfattr's own words go to standard error, which is left out.
  const std::string command = "getfattr --absolute-names --only-values -n user.DOSATTRIB " + ShellQuote(path) + " 2>/dev/null";
  // Quoted twice: the path for the inner sh, then the whole command for RunTool.
  return RunTool("sh -c " + ShellQuote(command)).output;
}

}  // namespace morval::test

/*
 * Finds a version text stored as an ELF note in a 64-bit executable. The ELF header locates the
 * section header table, each note section of at most 64 KiB is read in turn, and FindInNotes walks
 * its notes for the expected owner and type. Bounds on the section count and the note sizes keep a
 * malformed file from causing large allocations or reads past the buffer. Any failure gives an
 * empty string.
 */
#include "FileVersionReader.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace {

constexpr const char kOwner[] = "Kestrov";
constexpr uint32_t kTypeFileVersion = 1;
constexpr uint64_t kMaxNoteBytes = 1 << 16;

// Name and descriptor are each padded to 4 bytes: a 6-byte descriptor takes 8.
size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

std::string FindInNotes(const std::vector<char> &notes) {
  size_t pos = 0;
  while (pos + sizeof(Elf64_Nhdr) <= notes.size()) {
    Elf64_Nhdr hdr;
    std::memcpy(&hdr, notes.data() + pos, sizeof hdr);
    size_t nameAt = pos + sizeof hdr;
    size_t descAt = nameAt + Align4(hdr.n_namesz);
    size_t next = descAt + Align4(hdr.n_descsz);
    if (hdr.n_namesz > notes.size() || hdr.n_descsz > notes.size() || next > notes.size()) break;
    if (hdr.n_type == kTypeFileVersion && hdr.n_namesz == sizeof kOwner &&
        std::memcmp(notes.data() + nameAt, kOwner, sizeof kOwner) == 0) {
      std::string text(notes.data() + descAt, hdr.n_descsz);
      // The text ends at the first NUL, so padding in the descriptor is not returned.
      return text.substr(0, text.find('\0'));
    }
    pos = next;
  }
  return {};
}

} // namespace

std::string ReadFileVersionNote(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  Elf64_Ehdr eh{};
  if (!in.read(reinterpret_cast<char *>(&eh), sizeof eh)) return {};
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shnum > 4096)
    return {};
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  in.seekg(static_cast<std::streamoff>(eh.e_shoff));
  if (!in.read(reinterpret_cast<char *>(sections.data()), sections.size() * sizeof(Elf64_Shdr))) return {};
  for (const Elf64_Shdr &sh : sections) {
    if (sh.sh_type != SHT_NOTE || sh.sh_size == 0 || sh.sh_size > kMaxNoteBytes) continue;
    std::vector<char> notes(sh.sh_size);
    // Clears a failed read of an earlier section so that this seek and read can work.
    in.clear();
    in.seekg(static_cast<std::streamoff>(sh.sh_offset));
    if (!in.read(notes.data(), static_cast<std::streamsize>(notes.size()))) continue;
    std::string version = FindInNotes(notes);
    if (!version.empty()) return version;
  }
  return {};
}

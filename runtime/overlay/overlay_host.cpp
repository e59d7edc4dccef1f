/*
 * Lists the shard files of cache folders and loads shared objects for the shard loader. Opening
 * takes a descriptor of its own, loads the library through that descriptor's /proc/self/fd name
 * and reads the export names from the same descriptor, so code and names come from one file.
 * Symbol lookup and export listing then work on the returned OverlayLibrary until close gives up
 * the handle. The search for another cache tag reuses the folder listing with an empty visitor,
 * since it needs no more than the count.
 */
#include "runtime/overlay/overlay_host.h"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/overlay/overlay_shard.h"

// The descriptor stays open while the library is loaded: the loader knows the library by the name
// "/proc/self/fd/N", and that name must not come to mean another file while it does.
struct OverlayLibrary {
    void* handle;
    int fd;
    char name[32];
    // psx_overlay_posix_library_entry hands out pointers into these strings, so such a name is
    // good until the library is closed.
    std::vector<std::string> exports;
    // Tells a file whose symbol table could not be read (-1 from the entry function) from one that
    // defines no names (0).
    bool has_symtab;
};

namespace {

inline constexpr uint64_t kNsPerSecond = 1000000000ull;
inline constexpr size_t kMaxSymtab = 64u << 20;  // far beyond any shard; bounds hostile files

bool read_at(int fd, void* out, size_t size, uint64_t offset)
{
    // A short read counts as a failure, just as an error does, so callers never work on a
    // half-filled buffer.
    return pread(fd, out, size, off_t(offset)) == ssize_t(size);
}

// The defined names of the file's .dynsym in table order.
bool read_exports(int fd, std::vector<std::string>* out)
{
    Elf64_Ehdr eh;
    // The section headers are read below as an array of Elf64_Shdr, which holds only if the file's
    // own header size is the same.
    if (!read_at(fd, &eh, sizeof eh, 0) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0)
        return false;
    // e_shnum is a 16-bit field, so this allocation stays below 65536 headers whatever the file
    // says.
    std::vector<Elf64_Shdr> sh(eh.e_shnum);
    if (!read_at(fd, sh.data(), sh.size() * sizeof(Elf64_Shdr), eh.e_shoff))
        return false;
    for (const Elf64_Shdr& s : sh) {
        // sh_link is the index of the string table that belongs to the symbols; it is tested
        // before it is used as an index below.
        if (s.sh_type != SHT_DYNSYM || s.sh_link >= sh.size() || s.sh_entsize != sizeof(Elf64_Sym))
            continue;
        const Elf64_Shdr& strtab = sh[s.sh_link];
        // The sizes come from the file, so they are limited before they decide how much memory is
        // allocated.
        if (s.sh_size > kMaxSymtab || strtab.sh_size > kMaxSymtab || strtab.sh_size == 0)
            return false;
        std::vector<Elf64_Sym> syms(s.sh_size / sizeof(Elf64_Sym));
        // The extra zero byte ends the last name even when the table in the file does not end in
        // one.
        std::vector<char> names(strtab.sh_size + 1, '\0');
        if (!read_at(fd, syms.data(), syms.size() * sizeof(Elf64_Sym), s.sh_offset) ||
            !read_at(fd, names.data(), strtab.sh_size, strtab.sh_offset))
            return false;
        // Undefined symbols are the library's imports. A name offset must lie inside the string
        // table, or the pointer built from it would leave the buffer.
        for (const Elf64_Sym& sym : syms)
            if (sym.st_shndx != SHN_UNDEF && sym.st_name != 0 && sym.st_name < strtab.sh_size)
                out->emplace_back(names.data() + sym.st_name);
        return true;
    }
    return false;
}

bool has_shard_suffix(const char* name)
{
    const size_t n = std::strlen(name);
    // The strict comparison demands at least one character before the extension.
    return std::strchr(name, '_') != nullptr && n > kOverlayShardExtLen &&
           std::strcmp(name + n - kOverlayShardExtLen, kOverlayShardExt) == 0;
}

}  // namespace

int psx_overlay_posix_scan_cache_dir(const char* folder, void (*visit)(const OverlayDirItem&, void*), void* user)
{
    DIR* d = opendir(folder);
    if (d == nullptr)
        return -1;
    std::vector<OverlayDirItem> items;
    while (const dirent* e = readdir(d)) {
        // A name that fills the whole field would leave no room for the terminator that strcpy
        // writes below.
        if (!has_shard_suffix(e->d_name) || std::strlen(e->d_name) >= sizeof(OverlayDirItem::name))
            continue;
        const std::string full = std::string(folder) + "/" + e->d_name;
        struct stat st;
        // stat follows symbolic links, so a link to a regular file is listed and carries the time
        // of its target.
        if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        OverlayDirItem item{};
        std::strcpy(item.name, e->d_name);
        // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
        item.mtime_ns = uint64_t(st.st_mtim.tv_sec) * kNsPerSecond + uint64_t(st.st_mtim.tv_nsec);
        items.push_back(item);
    }
    closedir(d);
    // A listing in name order, so that scans are the same on every run.
    std::sort(items.begin(), items.end(),
              [](const OverlayDirItem& a, const OverlayDirItem& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const OverlayDirItem& item : items)
        visit(item, user);
    return int(items.size());
}

int psx_overlay_posix_find_other_cache_tag(const char* parent, const char* current, char* out, size_t size)
{
    DIR* d = opendir(parent);
    if (d == nullptr)
        return 0;
    int found = 0;
    while (const dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, "cg", 2) != 0 || std::strcmp(e->d_name, current) == 0)
            continue;
        const std::string sub = std::string(parent) + "/" + e->d_name;
        // A plain file named "cg..." gives -1 here and an empty folder 0, so neither is taken for
        // a cache tag.
        if (psx_overlay_posix_scan_cache_dir(sub.c_str(), [](const OverlayDirItem&, void*) {}, nullptr) > 0 &&
            std::strlen(e->d_name) < size) {
            std::strcpy(out, e->d_name);
            found = 1;
            break;
        }
    }
    closedir(d);
    return found;
}

OverlayLibrary* psx_overlay_posix_library_open(const char* path, int fd, unsigned long* error_out)
{
    // A descriptor passed in is duplicated, so the caller still owns its own and may close it
    // after this call.
    const int own = fd < 0 ? open(path, O_RDONLY | O_CLOEXEC) : fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        if (error_out != nullptr)
            *error_out = (unsigned long)errno;
        return nullptr;
    }
    auto* lib = new OverlayLibrary{nullptr, own, {}, {}, false};
    std::snprintf(lib->name, sizeof lib->name, "/proc/self/fd/%d", own);
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a guest call.
    // RTLD_LOCAL keeps the names that shards share, such as overlay_init, from being resolved
    // across libraries.
    lib->handle = dlopen(lib->name, RTLD_NOW | RTLD_LOCAL);
    if (lib->handle == nullptr) {
        if (error_out != nullptr)
            *error_out = 0;
        close(own);
        delete lib;
        return nullptr;
    }
    // A failure here does not undo the load: symbols can still be looked up by name, and only the
    // export listing reports -1.
    lib->has_symtab = read_exports(own, &lib->exports);
    return lib;
}

void* psx_overlay_posix_library_symbol(OverlayLibrary* lib, const char* name)
{
    return lib != nullptr ? dlsym(lib->handle, name) : nullptr;
}

int psx_overlay_posix_library_entry(OverlayLibrary* lib, int index, const char** name)
{
    if (lib == nullptr || !lib->has_symtab)
        return -1;
    // An index out of range leaves *name untouched. Callers that want just the count pass a null
    // name.
    if (name != nullptr && index >= 0 && size_t(index) < lib->exports.size())
        *name = lib->exports[size_t(index)].c_str();
    return int(lib->exports.size());
}

void psx_overlay_posix_library_close(OverlayLibrary* lib)
{
    if (lib == nullptr)
        return;
    dlclose(lib->handle);
    // Another handle to the same file (opened under another name) may keep the library loaded under
    // this one; then the descriptor, and with it the name, stays taken.
    if (void* still = dlopen(lib->name, RTLD_NOW | RTLD_NOLOAD))
        dlclose(still);
    else
        close(lib->fd);
    delete lib;
}

#include "sandbox/ImportRedirection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace modhost {
namespace {

// One import entry of the library: the name it imports and where the loader
// stored that function's address.
struct FoundEntry {
    std::string name;
    void** entry;
    bool readOnly; // made read-only by the loader once relocated
};

#if defined(_WIN32)

// The import descriptors of the module that holds `address`, entry by entry
// of each import address table, matched by name through the hint/name table
// beside it. Imports by ordinal have no name and are left alone.
bool findImports(const void* address, ImportRedirection::Selector select,
    std::vector<FoundEntry>& found, std::string& why)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(address), &module)) {
        why = "no loaded module holds the library's main";
        return false;
    }
    auto* base = reinterpret_cast<uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || headers->Signature != IMAGE_NT_SIGNATURE ||
        headers->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        why = "the library is not a 32-bit PE image";
        return false;
    }
    const IMAGE_DATA_DIRECTORY& directory =
        headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0)
        return true; // imports nothing
    for (auto* descriptor =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
        // Without the name table the address table alone holds no names.
        if (descriptor->OriginalFirstThunk == 0)
            continue;
        const auto* names =
            reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + descriptor->OriginalFirstThunk);
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + descriptor->FirstThunk);
        for (size_t i = 0; names[i].u1.AddressOfData != 0; ++i) {
            if (IMAGE_SNAP_BY_ORDINAL32(names[i].u1.Ordinal))
                continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
            const std::string name = reinterpret_cast<const char*>(byName->Name);
            if (select(name))
                found.push_back({name, reinterpret_cast<void**>(&addresses[i].u1.Function), false});
        }
    }
    return true;
}

// Back to the entry's own protection afterwards, whatever it was.
bool writeEntry(void** entry, void* value, bool)
{
    DWORD old = 0;
    if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &old))
        return false;
    *entry = value;
    DWORD ignored = 0;
    VirtualProtect(entry, sizeof *entry, old, &ignored);
    return true;
}

void* allocatePages(size_t size)
{
    return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

bool makeExecutable(void* pages, size_t size)
{
    DWORD old = 0;
    if (!VirtualProtect(pages, size, PAGE_EXECUTE_READ, &old))
        return false;
    FlushInstructionCache(GetCurrentProcess(), pages, size);
    return true;
}

void releasePages(void* pages, size_t) { VirtualFree(pages, 0, MEM_RELEASE); }

#else

uintptr_t pageSize() { return static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)); }

// Where the loader made part of the library read-only after relocating it
// (RELRO): the GOT slots there must be made writable to be redirected, and
// read-only again afterwards.
struct ReadOnlyAfterLoad {
    uintptr_t base;
    uintptr_t start = 0;
    uintptr_t end = 0;
};

int findReadOnlyAfterLoad(dl_phdr_info* info, size_t, void* data)
{
    auto* range = static_cast<ReadOnlyAfterLoad*>(data);
    if (info->dlpi_addr != range->base)
        return 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_GNU_RELRO) {
            // The loader protects whole pages inside the segment only.
            range->start = (range->base + header.p_vaddr) & ~(pageSize() - 1);
            range->end = (range->base + header.p_vaddr + header.p_memsz) & ~(pageSize() - 1);
        }
    }
    return 1;
}

// The dynamic section of the library that holds `address`: its PLT and
// other relocations, the symbol each names, and the GOT slot it fills. The
// library was loaded with every symbol bound at once (RTLD_NOW), so each slot
// already holds the function's address.
bool findImports(const void* address, ImportRedirection::Selector select,
    std::vector<FoundEntry>& found, std::string& why)
{
#if !defined(__i386__)
    why = "import redirection reads i386 relocations only";
    return false;
#else
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr) {
        why = "no loaded object holds the library's main";
        return false;
    }
    const uintptr_t base = map->l_addr;
    // The loader relocates most address entries of the dynamic section in
    // place; an entry still below the base is an offset into the library.
    const auto at = [base](uintptr_t pointer) { return pointer < base ? pointer + base : pointer; };
    const Elf32_Sym* symbols = nullptr;
    const char* strings = nullptr;
    const Elf32_Rel* tables[2] = {nullptr, nullptr};
    size_t sizes[2] = {0, 0};
    bool addends = false;
    for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
        case DT_SYMTAB:
            symbols = reinterpret_cast<const Elf32_Sym*>(at(entry->d_un.d_ptr));
            break;
        case DT_STRTAB:
            strings = reinterpret_cast<const char*>(at(entry->d_un.d_ptr));
            break;
        case DT_JMPREL:
            tables[0] = reinterpret_cast<const Elf32_Rel*>(at(entry->d_un.d_ptr));
            break;
        case DT_PLTRELSZ:
            sizes[0] = entry->d_un.d_val;
            break;
        case DT_PLTREL:
            addends = entry->d_un.d_val == DT_RELA;
            break;
        case DT_REL:
            tables[1] = reinterpret_cast<const Elf32_Rel*>(at(entry->d_un.d_ptr));
            break;
        case DT_RELSZ:
            sizes[1] = entry->d_un.d_val;
            break;
        default:
            break;
        }
    }
    if (symbols == nullptr || strings == nullptr || addends) {
        why = "the library's dynamic section has no symbol table or uses relocations with addends";
        return false;
    }
    ReadOnlyAfterLoad readOnly{base};
    dl_iterate_phdr(findReadOnlyAfterLoad, &readOnly);
    for (int t = 0; t < 2; ++t) {
        for (size_t i = 0; tables[t] != nullptr && i < sizes[t] / sizeof(Elf32_Rel); ++i) {
            const Elf32_Rel& relocation = tables[t][i];
            const uint32_t type = ELF32_R_TYPE(relocation.r_info);
            const uint32_t symbol = ELF32_R_SYM(relocation.r_info);
            if ((type != R_386_JMP_SLOT && type != R_386_GLOB_DAT) || symbol == 0)
                continue;
            const std::string name = strings + symbols[symbol].st_name;
            if (!select(name))
                continue;
            const uintptr_t slot = base + relocation.r_offset;
            const uintptr_t page = slot & ~(pageSize() - 1);
            found.push_back({name, reinterpret_cast<void**>(slot),
                page >= readOnly.start && page < readOnly.end});
        }
    }
    return true;
#endif
}

// A slot outside RELRO lies on a page the loader left writable.
bool writeEntry(void** entry, void* value, bool readOnly)
{
    const uintptr_t page = reinterpret_cast<uintptr_t>(entry) & ~(pageSize() - 1);
    if (mprotect(reinterpret_cast<void*>(page), pageSize(), PROT_READ | PROT_WRITE) != 0)
        return false;
    *entry = value;
    if (readOnly)
        mprotect(reinterpret_cast<void*>(page), pageSize(), PROT_READ);
    return true;
}

void* allocatePages(size_t size)
{
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

bool makeExecutable(void* pages, size_t size)
{
    return mprotect(pages, size, PROT_READ | PROT_EXEC) == 0;
}

void releasePages(void* pages, size_t size) { munmap(pages, size); }

#endif

constexpr size_t ThunkBytes = 16;

size_t roundedToPages(size_t bytes)
{
    constexpr size_t Page = 4096;
    return (bytes + Page - 1) / Page * Page;
}

void put32(uint8_t* at, const void* address)
{
    const uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    std::memcpy(at, &value, sizeof value);
}

} // namespace

ImportRedirection::~ImportRedirection() { restore(); }

bool ImportRedirection::redirect(const void* address, Selector select, std::string& why)
{
    restore();
    std::vector<FoundEntry> found;
    if (!findImports(address, select, found, why))
        return false;
    if (found.empty())
        return true;

    // One thunk per name; the entries of one name share it.
    std::vector<size_t> thunkOf(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        size_t n = 0;
        while (n < importNames.size() && importNames[n] != found[i].name)
            ++n;
        if (n == importNames.size())
            importNames.push_back(found[i].name);
        thunkOf[i] = n;
    }
    codeSize = roundedToPages(importNames.size() * ThunkBytes);
    dataSize = roundedToPages(importNames.size() * 2 * sizeof(uint32_t));
    code = allocatePages(codeSize);
    data = static_cast<uint32_t*>(allocatePages(dataSize));
    if (code == nullptr || data == nullptr) {
        why = "no memory for the counting thunks";
        if (code != nullptr)
            releasePages(code, codeSize);
        if (data != nullptr)
            releasePages(data, dataSize);
        code = nullptr;
        data = nullptr;
        importNames.clear();
        return false;
    }
    for (size_t i = 0; i < found.size(); ++i)
        data[2 * thunkOf[i] + 1] =
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*found[i].entry));
    for (size_t n = 0; n < importNames.size(); ++n) {
        // inc dword [count]; jmp dword [target]: no register is touched but
        // the flags, which no call preserves.
        uint8_t* thunk = static_cast<uint8_t*>(code) + n * ThunkBytes;
        std::memset(thunk, 0x90, ThunkBytes);
        thunk[0] = 0xFF;
        thunk[1] = 0x05;
        put32(thunk + 2, &data[2 * n]);
        thunk[6] = 0xFF;
        thunk[7] = 0x25;
        put32(thunk + 8, &data[2 * n + 1]);
    }
    if (!makeExecutable(code, codeSize)) {
        why = "cannot make the counting thunks executable";
        restore();
        return false;
    }
    for (size_t i = 0; i < found.size(); ++i) {
        void* original = *found[i].entry;
        if (!writeEntry(found[i].entry, static_cast<uint8_t*>(code) + thunkOf[i] * ThunkBytes,
                found[i].readOnly)) {
            why = "cannot write the import entry of " + found[i].name;
            restore();
            return false;
        }
        slots.push_back({found[i].name, found[i].entry, original, found[i].readOnly});
    }
    return true;
}

bool ImportRedirection::replace(const void* address, const char* const* names,
    void* const* functions, size_t count, std::string& why)
{
    restore();
    // The selector is a plain function: the names go through a file-level
    // list while the entries are found.
    static const char* const* wanted = nullptr;
    static size_t wantedCount = 0;
    wanted = names;
    wantedCount = count;
    std::vector<FoundEntry> found;
    const bool listed = findImports(
        address,
        [](const std::string& name) {
            for (size_t i = 0; i < wantedCount; ++i) {
                if (name == wanted[i])
                    return true;
            }
            return false;
        },
        found, why);
    if (!listed)
        return false;
    for (const FoundEntry& entry : found) {
        size_t i = 0;
        while (i < count && entry.name != names[i])
            ++i;
        void* original = *entry.entry;
        if (!writeEntry(entry.entry, functions[i], entry.readOnly)) {
            why = "cannot write the import entry of " + entry.name;
            restore();
            return false;
        }
        slots.push_back({entry.name, entry.entry, original, entry.readOnly});
        if (std::find(importNames.begin(), importNames.end(), entry.name) == importNames.end())
            importNames.push_back(entry.name);
    }
    return true;
}

void* ImportRedirection::original(const std::string& name) const
{
    for (const Slot& slot : slots) {
        if (slot.name == name)
            return slot.original;
    }
    return nullptr;
}

std::vector<uint32_t> ImportRedirection::counts() const
{
    std::vector<uint32_t> result(importNames.size());
    if (data == nullptr)
        return result;
    for (size_t n = 0; n < importNames.size(); ++n)
        result[n] = static_cast<volatile const uint32_t*>(data)[2 * n];
    return result;
}

// The thunks stay mapped: a function address the library copied out of a
// redirected entry while it was redirected still leads to the function.
void ImportRedirection::restore()
{
    for (const Slot& slot : slots)
        writeEntry(slot.entry, slot.original, slot.readOnly);
    slots.clear();
    code = nullptr;
    data = nullptr;
    importNames.clear();
}

std::string readableImportName(const std::string& name)
{
    if (name.compare(0, 2, "_Z") != 0)
        return name;
    int status = 0;
    char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (demangled == nullptr)
        return name;
    std::string readable = demangled;
    std::free(demangled);
    return readable;
}

} // namespace modhost

// A damaged XML file that ends inside an attribute value, on a multi-byte
// lead byte, makes TinyXML step over its terminating NUL and read on. Here
// every allocation made while a test asks for it ends exactly at the edge of
// a readable page, with an unreadable page after it, so reading one byte past
// any buffer faults at once instead of reading heap garbage by luck.
//
// A program of its own: it replaces the global allocation functions.
#include "core/qel_xml.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <tinyxml.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

namespace {

std::atomic<bool> g_guard{false};

// The mappings handed out, so delete can tell them from heap blocks.
struct guarded_block {
    void* user = nullptr;
    void* map = nullptr;
    size_t map_size = 0;
};
guarded_block g_blocks[4096];
std::atomic<int> g_block_count{0};

void* guarded_alloc(size_t size)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t rounded = (size + 15) / 16 * 16;  // keeps new's alignment
    const size_t data_pages = (rounded + page - 1) / page;
    const size_t map_size = (data_pages + 1) * page;
    void* map = mmap(nullptr, map_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        return nullptr;
    char* guard = static_cast<char*>(map) + data_pages * page;
    mprotect(guard, page, PROT_NONE);
    void* user = guard - rounded;
    const int i = g_block_count.fetch_add(1);
    if (i >= 4096)
        std::abort();
    g_blocks[i] = {user, map, map_size};
    return user;
}

bool guarded_free(void* p)
{
    const int n = g_block_count.load();
    for (int i = 0; i < n; ++i) {
        if (g_blocks[i].user == p) {
            munmap(g_blocks[i].map, g_blocks[i].map_size);
            g_blocks[i].user = nullptr;
            return true;
        }
    }
    return false;
}

void* allocate(size_t size)
{
    void* p = g_guard.load() ? guarded_alloc(size ? size : 1) : std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void release(void* p)
{
    if (p && !guarded_free(p))
        std::free(p);
}

struct guard_scope {
    guard_scope() { g_guard = true; }
    ~guard_scope() { g_guard = false; }
};

// 46 bytes of declaration and an open attribute, then a UTF-8 lead byte: the
// file loader's buffer (length + 1) is a multiple of 16, so its terminating
// NUL is the last readable byte.
const std::string damaged = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><a bc=\"") + "\xDD";

std::string write_damaged_file()
{
    const auto path = std::filesystem::temp_directory_path() / ("qel_page_edge_" + std::to_string(getpid()) + ".xml");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(damaged.data(), 1, damaged.size(), f);
    std::fclose(f);
    return path.string();
}

}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
// The nothrow forms too (libraries' static objects use them): left to the
// runtime, under a sanitizer they would come from its own allocator and be
// handed back to free() by the delete above.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

TEST(XmlPageEdge, TheHarnessCatchesTheParserReadingPastItsBuffer)
{
    // TinyXML's own file load reads the damaged file into a buffer of exact
    // size: under the guard it must fault, or the test below proves nothing.
    ASSERT_EQ(damaged.size() + 1, 48u);
    const std::string path = write_damaged_file();
    EXPECT_DEATH(
        {
            TiXmlDocument doc;
            guard_scope guard;
            doc.LoadFile(path.c_str(), TIXML_ENCODING_UTF8);
        },
        "");
    std::remove(path.c_str());
}

TEST(XmlPageEdge, LoadingAndParsingTheDamagedFileStayInsideTheirBuffers)
{
    const std::string path = write_damaged_file();
    EXPECT_EXIT(
        {
            TiXmlDocument doc;
            std::string problem;
            qel_load_status status;
            {
                guard_scope guard;
                status = qel_load_document(doc, path, &problem);
            }
            TiXmlDocument parsed;
            bool ok;
            {
                guard_scope guard;
                ok = qel_parse_document(parsed, damaged.data(), damaged.size());
            }
            std::exit(status == qel_load_status::damaged && !ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    std::remove(path.c_str());
}

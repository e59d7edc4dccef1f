/* The primary volume descriptor at sector 16 names the root directory; each directory is a run of
   sectors of records (length, extent, size, flags, name), names of files ending in ";1". Records do
   not cross sector boundaries; a zero length byte ends a sector's records. The last few sectors read
   are kept, so looking up several files reads the descriptor and each directory once. */
#include "demo_iso.h"

#include "demo_cd.h"
#include "demo_hw.h"

#define PVD_SECTOR 16u
#define PVD_ROOT_RECORD 156u
#define REC_LENGTH 0u
#define REC_EXTENT 2u
#define REC_SIZE 10u
#define REC_FLAGS 25u
#define REC_NAME_LENGTH 32u
#define REC_NAME 33u
#define FLAG_DIRECTORY 0x02u
#define NAME_MAX 32u
#define DIRECTORY_SECTORS_MAX 4u

#define CACHED_SECTORS 4u
#define NO_SECTOR 0xFFFFFFFFu

static uint32_t s_cache[CACHED_SECTORS][CD_SECTOR_BYTES / 4u];
static uint32_t s_cache_lba[CACHED_SECTORS] = {NO_SECTOR, NO_SECTOR, NO_SECTOR, NO_SECTOR};
static uint32_t s_cache_next;

/* The sector's bytes, from the cache or the disc; 0 when it cannot be read. */
static const uint8_t* read_sector(uint32_t lba)
{
    for (uint32_t i = 0; i < CACHED_SECTORS; ++i) {
        if (s_cache_lba[i] == lba)
            return (const uint8_t*)s_cache[i];
    }
    const uint32_t slot = s_cache_next;
    s_cache_next = (s_cache_next + 1u) % CACHED_SECTORS;
    s_cache_lba[slot] = NO_SECTOR;
    if (!demo_cd_read(lba, 1, s_cache[slot]))
        return 0;
    s_cache_lba[slot] = lba;
    return (const uint8_t*)s_cache[slot];
}

static uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }

/* Does the record's name equal the path component [name, name + length), a file's ";1" aside? */
static int name_matches(const uint8_t* record, const char* name, uint32_t length)
{
    uint32_t n = record[REC_NAME_LENGTH];
    const uint8_t* rec_name = record + REC_NAME;
    if (n >= 2 && rec_name[n - 2] == ';')
        n -= 2;
    if (n != length)
        return 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (rec_name[i] != (uint8_t)name[i])
            return 0;
    }
    return 1;
}

static int find_in_directory(DemoFile* dir, const char* name, uint32_t length, int want_directory)
{
    const uint32_t sectors = (dir->size + CD_SECTOR_BYTES - 1u) / CD_SECTOR_BYTES;
    for (uint32_t s = 0; s < sectors && s < DIRECTORY_SECTORS_MAX; ++s) {
        const uint8_t* bytes = read_sector(dir->lba + s);
        if (bytes == 0)
            return 0;
        for (uint32_t at = 0; at < CD_SECTOR_BYTES && bytes[at + REC_LENGTH] != 0; at += bytes[at + REC_LENGTH]) {
            const uint8_t* record = bytes + at;
            const int is_directory = (record[REC_FLAGS] & FLAG_DIRECTORY) != 0;
            if (is_directory == want_directory && name_matches(record, name, length)) {
                dir->lba = le32(record + REC_EXTENT);
                dir->size = le32(record + REC_SIZE);
                return 1;
            }
        }
    }
    return 0;
}

int demo_iso_find(const char* path, DemoFile* out)
{
    const uint8_t* pvd = read_sector(PVD_SECTOR);
    if (pvd == 0)
        return 0;
    const uint8_t* root = pvd + PVD_ROOT_RECORD;
    DemoFile at = {le32(root + REC_EXTENT), le32(root + REC_SIZE)};
    const char* part = path;
    for (;;) {
        uint32_t length = 0;
        while (part[length] != 0 && part[length] != '/' && length < NAME_MAX)
            ++length;
        const int last = part[length] == 0;
        if (!find_in_directory(&at, part, length, !last))
            return 0;
        if (last) {
            *out = at;
            return 1;
        }
        part += length + 1;
    }
}

uint32_t demo_iso_read(const DemoFile* file, void* dest, uint32_t capacity)
{
    const uint32_t sectors = (file->size + CD_SECTOR_BYTES - 1u) / CD_SECTOR_BYTES;
    if (file->size == 0 || sectors * CD_SECTOR_BYTES > capacity || !demo_cd_read(file->lba, sectors, dest))
        return 0;
    return file->size;
}

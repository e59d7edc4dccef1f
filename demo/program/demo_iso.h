/* Finds files on the disc's ISO 9660 file system by path, as "DATA/TEX.BIN". */
#ifndef CORVANE_DEMO_ISO_H
#define CORVANE_DEMO_ISO_H

#include <stdint.h>

typedef struct {
    uint32_t lba;
    uint32_t size;  /* bytes, as recorded */
} DemoFile;

/* 1 and the file's place when found. */
int demo_iso_find(const char* path, DemoFile* out);
/* Reads a whole file (rounded up to sectors) to `dest`, which holds `capacity` bytes; answers the
   recorded size, 0 when the file is empty, too large or unreadable. */
uint32_t demo_iso_read(const DemoFile* file, void* dest, uint32_t capacity);

#endif

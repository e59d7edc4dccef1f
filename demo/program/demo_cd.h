/* The demo's CD-ROM driver: commands and their answers by polling the drive's interrupt flags (the
   drive's interrupt stays masked at the interrupt controller, so no handler takes its answers),
   blocking sector reads through DMA channel 3, and the non-blocking calls the streams use. */
#ifndef CORVANE_DEMO_CD_H
#define CORVANE_DEMO_CD_H

#include <stdint.h>

#define DEMO_CD_RESPONSE_MAX 16u

typedef struct {
    uint32_t kind;  /* CD_INT_*, 0 when the drive did not answer */
    uint32_t count;
    uint8_t bytes[DEMO_CD_RESPONSE_MAX];
} DemoCdAnswer;

/* Init, demute, and the CD audio routed to both SPU sides at full volume. 0 when the drive fails. */
int demo_cd_init(void);
/* Sends a command with its parameters and waits for the first answer. */
DemoCdAnswer demo_cd_command(uint32_t cmd, const uint8_t* params, uint32_t count);
/* Waits for the second answer of a command that has one (Init, Pause, Stop, seeks). */
DemoCdAnswer demo_cd_wait_complete(void);
/* Setloc to a logical block address. */
int demo_cd_setloc(uint32_t lba);
int demo_cd_setmode(uint32_t mode);
/* Reads whole 2048-byte sectors to `dest` (word aligned); 0 on a read error. */
int demo_cd_read(uint32_t lba, uint32_t sectors, void* dest);
/* An interrupt the drive raised since the last call (acknowledged), without waiting; kind 0 when
   none is pending. */
DemoCdAnswer demo_cd_poll(void);
/* The absolute position of a GetlocL answer as a logical block address. */
uint32_t demo_cd_answer_lba(const DemoCdAnswer* a);

#endif

/* The demo's CD-ROM driver. An interrupt handler in the BIOS's chain takes every answer of the
   drive: command answers go to a small ring the calling code waits on, data sectors of a read go
   straight to their buffer by DMA channel 3, and CD-DA position reports are counted. The waiting
   code spins on RAM only, as a game's waits on its own interrupt handler do. */
#ifndef CORVANE_DEMO_CD_H
#define CORVANE_DEMO_CD_H

#include <stdint.h>

#define DEMO_CD_RESPONSE_MAX 16u

typedef struct {
    uint32_t kind;  /* CD_INT_*, 0 when the drive did not answer */
    uint32_t count;
    uint8_t bytes[DEMO_CD_RESPONSE_MAX];
} DemoCdAnswer;

/* Puts the handler into the interrupt chain; call inside a critical section, then let the drive's
   interrupt through I_MASK (IRQ_CDROM). */
void demo_cd_install(void);
/* Init, demute, and the CD audio routed to both SPU sides at full volume. 0 when the drive fails. */
int demo_cd_init(void);
/* Sends a command with its parameters and waits for the first answer. */
DemoCdAnswer demo_cd_command(uint32_t cmd, const uint8_t* params, uint32_t count);
/* Waits for the second answer of a command that has one (Init, Pause, Stop, seeks). */
DemoCdAnswer demo_cd_wait_complete(void);
/* Sends a command without waiting; its answers are then taken one by one with demo_cd_answer. */
void demo_cd_send(uint32_t cmd, const uint8_t* params, uint32_t count);
/* The next answer not taken yet, without waiting: 1 and *out when there is one. */
int demo_cd_answer(DemoCdAnswer* out);
/* Setloc to a logical block address. */
int demo_cd_setloc(uint32_t lba);
int demo_cd_setmode(uint32_t mode);
/* Reads whole 2048-byte sectors to `dest` (word aligned); 0 on a read error. The drive goes on
   reading (its later sectors are dropped) until the next read, Pause or Play, so a run of reads
   pays for no Pause between them. */
int demo_cd_read(uint32_t lba, uint32_t sectors, void* dest);
/* Play of a track (BCD number): from its answer on, INT1 are position reports. */
int demo_cd_play(uint8_t track_bcd);
/* Sends Pause; INT1 are then neither sectors nor reports. */
void demo_cd_send_pause(void);
/* Position reports (INT1 while playing) and data ends (INT4) seen so far. */
uint32_t demo_cd_reports(void);
uint32_t demo_cd_data_ends(void);
/* The absolute position of a GetlocL answer as a logical block address. */
uint32_t demo_cd_answer_lba(const DemoCdAnswer* a);

#endif

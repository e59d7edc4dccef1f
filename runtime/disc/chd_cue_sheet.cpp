/*
 * Writes a cue sheet as text from a track table: a FILE line, then for each track a TRACK line and
 * its INDEX lines. chd_cue_sheet_text opens the image just to get that table and passes it on to
 * chd_layout_cue_sheet. An empty string is the only sign of failure.
 */
#include "runtime/disc/chd_cue_sheet.h"

#include <cstdio>

#include "runtime/disc/sector_layout.h"

namespace PS1 {

namespace {

// "MM:SS:FF" of an LBA of the one file, which begins at LBA 0.
std::string msf_text(uint32_t lba)
{
    const SectorMsf msf = sector_frames_to_msf(lba);
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", msf.minute, msf.second, msf.frame);
    return text;
}

// The cue sheet's name of the track's mode; every frame of the file is raw.
const char* track_type(const std::vector<CHDSpan>& spans, const CDTrack& t)
{
    if (t.is_audio)
        return "AUDIO";
    // The mode comes from the first stored span that holds the track's INDEX 01. Testing the start
    // first keeps the subtraction from wrapping; a data track without a Mode 1 match counts as
    // Mode 2.
    for (const CHDSpan& s : spans)
        if (s.stored && t.start_lba >= s.start_lba && t.start_lba - s.start_lba < s.frames &&
            (s.mode == CHDTrackMode::Mode1 || s.mode == CHDTrackMode::Mode1Raw))
            return "MODE1/2352";
    return "MODE2/2352";
}

}  // namespace

std::string chd_layout_cue_sheet(const std::vector<CHDSpan>& spans, const std::vector<CDTrack>& tracks,
                                 const std::string& file)
{
    // A quote inside the name would end the quoted FILE name early.
    if (file.empty() || file.find('"') != std::string::npos)
        return {};
    std::string text = "FILE \"" + file + "\" BINARY\n";
    for (const CDTrack& t : tracks) {
        char track[32];
        std::snprintf(track, sizeof track, "  TRACK %02d %s\n", t.number, track_type(spans, t));
        text += track;
        if (t.pregap_lba != t.start_lba)
            text += "    INDEX 00 " + msf_text(t.pregap_lba) + "\n";
        text += "    INDEX 01 " + msf_text(t.start_lba) + "\n";
    }
    return text;
}

std::string chd_cue_sheet_text(const std::string& chd, const std::string& file)
{
    CHDState state;
    std::vector<CDTrack> tracks;
    if (!chd_open_state(chd, &state, &tracks))
        return {};
    return chd_layout_cue_sheet(state.spans, tracks, file);
}

}  // namespace PS1

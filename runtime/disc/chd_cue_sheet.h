// A cue sheet of a CHD image's track layout over one raw image of its decoded sectors: every LBA
// from 0 as read_chd_raw reads it, pregaps included (those the CHD leaves out as zeros), so a disc
// written out from a CHD keeps its tracks, CD audio among them.
#pragma once

#include <string>
#include <vector>

#include "runtime/disc/cd_track.h"
#include "runtime/disc/chd_tracks.h"

namespace PS1 {

// The sheet's text for the track table `spans` and `tracks` over the raw image `file` (a name the
// sheet's FILE line gives as written): each track with its mode, an INDEX 00 where it has a pregap,
// and its INDEX 01. Empty when `file` is empty or holds a double quote.
std::string chd_layout_cue_sheet(const std::vector<CHDSpan>& spans, const std::vector<CDTrack>& tracks,
                                 const std::string& file);

// The same for the CHD image at `chd`; empty when it does not open.
std::string chd_cue_sheet_text(const std::string& chd, const std::string& file);

}  // namespace PS1

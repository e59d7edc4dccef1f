// Opening a web link from the launcher's pages in the desktop's browser. Only http and https links
// are handed on (through SDL, never through a shell), so a page text can never start a program or
// open a local file.
#pragma once

// True for "http://..." and "https://..." (scheme letters in any case) with something after it.
bool launcher_url_allowed(const char* url);
// 1 when the link was handed to the desktop; 0 when it is refused or the desktop cannot open it.
int launcher_open_url(const char* url);

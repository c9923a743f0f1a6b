#pragma once
// The native file dialog layer. The game never opens a dialog; it only asks
// the library to start with the window (the GUI is started when it does) and
// to stop with it. On Linux there is nothing to start, so it always succeeds.

enum nfdresult_t { NFD_ERROR, NFD_OKAY, NFD_CANCEL };

nfdresult_t NFD_Init();
void NFD_Quit();

/*
 * Stubs the dialog layer: starting always succeeds and stopping does nothing.
 */
#include "platform/nfd.h"

nfdresult_t NFD_Init() { return NFD_OKAY; }

void NFD_Quit() {}

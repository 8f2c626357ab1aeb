/*
 * Asks Windows whether a byte opens a two-byte ANSI character.
 */
#include "frontend/ansi_lead_bytes.h"

#include <windows.h>

bool IsAnsiLeadByte(unsigned char byte) { return IsDBCSLeadByteEx(CP_ACP, byte) != 0; }

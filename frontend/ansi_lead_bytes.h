#pragma once
// The lead bytes of the ANSI code page, as the C runtime knows them when it
// splits a command line (its multibyte code page is the ANSI one): on
// 932, 936, 949 and 950 a lead byte and the byte after it are one character.
// No windows.h here: the session, which is portable, hands this to the word
// splitter (command_words.h).
bool IsAnsiLeadByte(unsigned char byte);

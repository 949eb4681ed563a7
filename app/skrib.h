// The Skrib board: the program's own flow once the door library has started. Title, the
// view prompt, the board, one line added by a caller whose level allows it, the credits.
#pragma once

#include <cstdint>

#include "app/board_files.h"

// The program's variables, living for the whole run.
extern SkribSettingsRecord SkribSettings;
extern SkribEntry CurrentEntry;  // the entry being written
extern bool WantsToView;
extern int16_t EntryCount;  // entries the view listed

void SkribMain();

void LoadSettings();
void ShowTitle();
void AskToView();
void ShowBoard();
void AddEntry();
void SaveEntry();
void ShowCredits();

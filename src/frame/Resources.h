#pragma once

// Registers the icons and help pages built into the program (the resource library is static,
// so nothing would otherwise pull it in). Safe to call more than once.
void InitQuorvixResources();

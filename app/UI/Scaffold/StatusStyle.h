#pragma once
// How a status line looks for each status chip: its text key, symbol, colour and weight.

#include <QString>

#include "AppPresentation.h"

struct StatusStyle {
  QString key;         // the text's key
  QString symbol;      // a design symbol name
  QString colourRole;  // "green", "accent" or "secondary"
  bool medium = false; // medium weight for the pending statuses, regular otherwise
};

StatusStyle statusStyle(StatusChip chip);

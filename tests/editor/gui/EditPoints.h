#pragma once
// Points of a line edit for the mouse tests, taken from the edit's own
// mapping of points to caret positions, never from a font's measures.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPoint>

namespace kivo::test {

// A point over the character at index, in its left half (the edit maps it
// to the caret position before the character) or in its right half (after
// it).
inline QPoint OverCharacter(QLineEdit& edit, int index, bool rightHalf) {
  const int y = edit.height() / 2;
  if (rightHalf) {
    for (int x = 0; x < edit.width(); ++x)
      if (edit.cursorPositionAt(QPoint(x, y)) == index + 1) return QPoint(x, y);
  } else {
    for (int x = edit.width() - 1; x >= 0; --x)
      if (edit.cursorPositionAt(QPoint(x, y)) == index) return QPoint(x, y);
  }
  ADD_FAILURE() << "no point of the edit lies over character " << index;
  return QPoint(0, y);
}

}  // namespace kivo::test

#pragma once
// A look at a screen as a player sees it, from the scene tree and what it draws (no window):
//   overlap   two visible controls (menu items, edit boxes) share pixels;
//   covered   a visible control, text or must-see picture has opaque pixels of something drawn
//             above it over its own (a picture inside a button counts as the button);
//   outside   a text's box leaves the panel it sits on: the nearest ancestor that
//             draws, else the topmost picture drawn before it under the same parent (or an
//             ancestor's) that holds its centre (for a keep-inside picture: a larger one),
//             else the screen;
//   contrast  a text's colour against the pixels behind it is below 4.5:1 (WCAG 2 contrast
//             ratio) at some point of its box; an outlined text is judged against its outline.
// The pixels behind a text are composed from the real picture files the draws use (sampled
// where each draw maps them), the colour layers' colours, over the black clear colour; texts
// are not counted as background (their glyphs leave most of their box empty).
//
// Findings read "kind: A / B" with nodes named like `MenuItem#203`, `Label"나가기"`,
// `Sprite(c_1.png)#650`; an allow-list entry is a substring of the findings it excuses (an
// overlap a screen places on purpose).
#include <string>
#include <vector>

#include "engine/types.h"

namespace engine {
class Node;
}

namespace layout_check {

struct Options {
  // A dialog over the screen: only it is checked, what is drawn before it lies behind it.
  const engine::Node* modal = nullptr;
  // Pictures a player must see whole (his cards, his timer): checked for covering like controls.
  std::vector<const engine::Node*> mustSee;
  // Pictures that must lie within the panel they sit on, like a text (a row of a board).
  std::vector<const engine::Node*> keepInside;
  // Substrings of findings placed on purpose.
  std::vector<std::string> allowed;
  double minContrast = 4.5;
  // The screen in design units.
  engine::Size screen{800, 480};
};

struct Finding {
  std::string kind;  // overlap, covered, outside, contrast
  std::string text;  // "kind: A / B (detail)"
};

// Draws the tree once (as a frame would) to see what it shows.
std::vector<Finding> check(engine::Node& root, const Options& options = {});

// The findings as lines for a test's failure message; empty when there are none.
std::string report(const std::vector<Finding>& findings);

// WCAG 2 contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(engine::Color3B a, engine::Color3B b);

// How findings name a node.
std::string describe(const engine::Node* node);

}  // namespace layout_check

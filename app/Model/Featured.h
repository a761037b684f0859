#pragma once
// What a featured card shows of its app beyond the app's own texts: the short line above
// the name, and the shape of the artwork beside the text (the first screenshot tilted
// towards the text, or the icon inside rings when there is no usable screenshot).
// Pure functions of the app record, evaluated each time the featured list is made.

#include <pello/engine.h>

#include <QString>

// Upper-cased: a beta on offer (or a pre-release installed on a beta or alpha channel
// with nothing newer), a new version on offer for an installed copy, else the category.
QString eyebrow(const pello::AppView& app);

struct FeaturedArt {
  enum class Form { rings, screenshot };
  Form form = Form::rings;
  // The screenshot form only: the picture's frame in points and the padding on its
  // trailing side (negative: it reaches into the card's edge).
  double width = 0;
  double height = 0;
  double trailingPadding = 0;
  bool operator==(const FeaturedArt&) const = default;
};

// The screenshot form when the first screenshot's address is a URL; later screenshots are
// never looked at, so the artwork doesn't change when the first one is fixed.
FeaturedArt featuredArt(const pello::AppView& app);

// Shared set-up of the paragraph, glyph and flow tests: the embedded fonts only, and small
// builders for runs and paragraphs.
#pragma once

#include <cstdlib>
#include <string>

#include "layout/fonts.hpp"
#include "layout/model.hpp"

namespace para_fixture {

struct Env {
  Env(const char* name, const char* value) : name_(name) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~Env() { unsetenv(name_); }
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  const char* name_;
};

// The thread's font context with the embedded faces only, so results do not depend on the machine.
inline dadedi_zod::FontContext fonts() {
  setenv("ZAZA_NO_SYSTEM_FONTS", "1", 1);
  setenv("ZAZA_FONTS_DIR", "/nonexistent-zaza-fonts", 1);
  return dadedi_zod::font_context();
}

inline dadedi_zod::StyledRun run(std::string text, float size = 50, std::string font = "Liberation Sans") {
  dadedi_zod::StyledRun r;
  r.text = std::move(text);
  r.family = dadedi_zod::intern(font);
  r.font = std::move(font);
  r.size = size;
  return r;
}

inline dadedi_zod::Para para(std::string text, float size = 50) {
  dadedi_zod::Para p;
  p.runs.push_back(run(std::move(text), size));
  return p;
}

}  // namespace para_fixture

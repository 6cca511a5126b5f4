#pragma once

namespace kessarin {

// Puts the application's style behind one that keeps the controls' outlines (check-box
// indicators, text fields' frames) at 3:1 against the window, where the style's own colours
// fall short, as some do under a dark palette. Call again after changing the style.
void UseReadableControls();

} // namespace kessarin

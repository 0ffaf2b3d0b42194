#pragma once

namespace kavrena {

struct Windows;

// For the documentation: with KAVRENA_SCREENSHOT_DIR set, once the event loop runs the
// program saves main-window.png, help-window.png, about-window.png, progress-window.png
// and report-window.png there and quits.
void SaveScreenshotsIfAsked(const Windows& windows);

}  // namespace kavrena

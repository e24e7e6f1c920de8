#pragma once
// Texts and pieces of the welcome screen and the job progress card.

#include <optional>
#include <string>
#include <vector>

#include "app/busy.h"
#include "app/dialogs/dialog.h"

namespace tarvek::ui {
class UiCtx;
}

namespace tarvek::app {

// "{title} · {stage}…", or "{title}…" without a stage.
std::string progress_text(const JobProgress& p);
// "42%" for 0.4213; the fraction clamped to 0…1.
std::string percent_text(float fraction);
// The disclaimer column: the available width less 32, at least 120 and at most 560 points.
float disclaimer_column_width(float available);
// The body of the floating progress card: one bar and text per record, 340 points wide; with
// `cancel_first`, a Cancel button under the first record. True when it was clicked.
bool job_progress_card(ui::UiCtx& ui, const std::vector<JobProgress>& records, bool cancel_first = false);

// The central area while no design is open: the progress of the main job (`job`, with Cancel when
// `cancellable`), else the logo, the card with the open buttons and the last open's error, and the
// disclaimer. What was clicked.
WelcomeRequest welcome_panel(ui::UiCtx& ui, const std::optional<JobProgress>& job, bool cancellable,
                             const std::optional<std::string>& open_error);

} // namespace tarvek::app

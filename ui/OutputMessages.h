#pragma once

#include "app/OutputChecks.h"
#include "app/RecoveryRun.h"

#include <QString>

#include <vector>

namespace kessarin {

// The wizard's own words for what stands in the way of an output and for what went wrong while
// saving, in the captions' language.

// Why an output name is refused whatever the user answers (an input, a FIFO, too long, ...).
QString RefusalText(const OutputCheck& check);
// Why a file could not be written, from its errno.
QString WriteFailureText(int error);
// The message after the text could not be saved: what failed, why, and where the pictures wait.
QString SaveFailedText(const std::string& target, int error, std::size_t pictures, const std::string& keptIn);
// The message after pictures could not be moved beside the text.
QString PicturesNotSavedText(std::size_t count, const std::string& keptIn);
// The message when the desktop cannot open a saved file or its folder (no xdg-open, no
// program for the type): says so and names the folder where the files are.
QString CannotOpenText(const std::string& path, const std::string& folder);
// The message after a run whose temporary folder could not hold every picture.
QString PicturesNotKeptText(const std::vector<TPictureNotKept>& pictures);

} // namespace kessarin

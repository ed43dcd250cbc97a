#pragma once

// Why reading the text in an image gave nothing. The callers word it for the user.
enum class OCRFailure {
    unreadableImage,   // the data does not open as an image, or its image does not decode
    recognitionFailed, // the recognizer could not run or reported an error
};

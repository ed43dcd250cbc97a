/*
 * Gives recognizers a virtual destructor, so deleting through the interface works.
 */
#include "platform/ocr/TextRecognizer.h"

TextRecognizer::~TextRecognizer() = default;

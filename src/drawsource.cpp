#include "drawsource.h"

// Out of line, so the vtable lives in one object file.
DrawSource::~DrawSource() = default;

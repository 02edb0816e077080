/*
 * Defines both root destructors out of line, giving their vtables one home.
 */
#include "platform/cobject.h"

CObject::~CObject() = default;
CkObject::~CkObject() = default;

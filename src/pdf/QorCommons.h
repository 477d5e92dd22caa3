// The PDF writer's support library: include this one header for all of it.
// Everything is in namespace qor; text is RawUTF8 (UTF-8 in std::string).
#pragma once

#include "pdf/QorCommonsText.h"
#include "pdf/QorCommonsCodePages.h"
#include "pdf/QorCommonsStreams.h"
#include "pdf/QorCommonsHash.h"
#include "pdf/QorCommonsSort.h"
#include "pdf/QorCommonsDate.h"
#include "pdf/QorCommonsNameList.h"
#include "pdf/QorCommonsClasses.h"
#include "pdf/QorCommonsRtti.h"
#include "pdf/QorCommonsVariant.h"
#include "pdf/QorCommonsDynArray.h"
#include "pdf/QorCommonsTextWriter.h"
#include "pdf/QorCommonsJson.h"
#include "pdf/QorCommonsDocVariant.h"
#include "pdf/QorCrypto.h"
#include "pdf/QorLZ.h"
#include "pdf/QorZip.h"

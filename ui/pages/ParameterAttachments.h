#pragma once

#include "ui/foundation/ParameterAttachments.h"

// The attachment slots of the pages' bound controls, grouped by page. They
// are the editor's last members, so they are destroyed before the controls.
struct PageAttachmentMembers
{
};

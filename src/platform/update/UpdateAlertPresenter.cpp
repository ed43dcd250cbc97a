/*
 * Defines the destructor through which presenters are deleted by interface pointer.
 */
#include "platform/update/UpdateAlertPresenter.h"

UpdateAlertPresenter::~UpdateAlertPresenter() = default;

/*
 * A function-local static, so the status is built on first use and that first call may come before
 * main.
 */
#include "uAppStatus.h"

TAppStatus &AppStatus() {
  static TAppStatus status;
  return status;
}

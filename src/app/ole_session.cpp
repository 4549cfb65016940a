/*
 * Balances a successful OleInitialize, S_FALSE included, with one OleUninitialize.
 */
#include "ole_session.h"

#include <windows.h>
#include <ole2.h>

OleSession::OleSession() : initialised_(SUCCEEDED(OleInitialize(nullptr))) {}

OleSession::~OleSession()
{
    if (initialised_)
        OleUninitialize();
}

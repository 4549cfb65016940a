"""Failures, checks and waits that every part of the end-to-end tests uses."""

import time


class Failure(Exception):
    """A check of an end-to-end test did not hold."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(condition, timeout, what, interval=0.25):
    """Polls `condition` until it gives a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def wait_until_or_none(condition, timeout):
    try:
        return wait_until(condition, timeout, "")
    except Failure:
        return None


def try_once_more(attempt, before_retry=lambda: None):
    """Runs `attempt`, which returns None when it worked or else what went
    wrong, a second time after a failure: only for a step that fails through
    Wine itself, never for a check of the program. The first failure is
    printed all the same; the second is raised."""
    failure = attempt()
    if failure is None:
        return
    print(f"     {failure}; trying once more", flush=True)
    before_retry()
    failure = attempt()
    if failure is not None:
        raise Failure(failure)

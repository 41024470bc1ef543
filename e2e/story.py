"""Runs named steps against a desktop: a screenshot after each, and on a failure one more, with the
step's name and what the window showed. Prints the closing line CTest's log readers know."""

import signal
import sys
import traceback

from desktop import StepFailed


class Story:
    # A window that takes longer than this to answer feels frozen.
    FROZEN_SECONDS = 1.0
    # A step still running after this long is stopped and reported, well before CTest's own limit
    # would end the story with nothing said.
    STEP_SECONDS = 240

    def __init__(self, desktop):
        self.desktop = desktop
        self.passed = 0
        self.failed = 0

    def step(self, title, action, program=None):
        """Runs `action`; with `program`, also fails the step when its window answers too slowly after it."""
        overran_at = []

        def overran(*_):
            overran_at.append(True)
            raise StepFailed("the step was still running %d s later" % self.STEP_SECONDS)
        previous = signal.signal(signal.SIGALRM, overran)
        signal.alarm(self.STEP_SECONDS)
        try:
            action()
            signal.alarm(0)
            if program is not None and program.process.poll() is None:
                waited = program.answer_time()
                if waited > self.FROZEN_SECONDS:
                    raise StepFailed("the window took %.1f s to answer after this step" % waited)
        except Exception as error:
            signal.alarm(0)
            self.failed += 1
            shot = self.desktop.screenshot(title + " failed")
            detail = str(error) if isinstance(error, StepFailed) else traceback.format_exc()
            if program is not None and program.process.poll() is None and overran_at:
                detail += "\n" + program.log_tail() + "\n" + program.stacks()
            print("FAILED step \"%s\": %s\n(screenshot: %s)" % (title, detail, shot), file=sys.stderr)
            return False
        finally:
            signal.signal(signal.SIGALRM, previous)
        self.passed += 1
        print("ok: %s (screenshot: %s)" % (title, self.desktop.screenshot(title)))
        return True

    def finish(self):
        print("%d passed, %d failed" % (self.passed, self.failed))
        return 0 if self.failed == 0 else 1

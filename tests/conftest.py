import os
import subprocess
import sys

import pytest


@pytest.fixture
def run_python(tmp_path):
    """Runs a Python snippet in a fresh interpreter of the test environment."""

    def run(code, env=None, check=True):
        proc = subprocess.run(
            [sys.executable, "-c", code],
            capture_output=True,
            text=True,
            cwd=tmp_path,
            env={**os.environ, **(env or {})},
        )
        if check and proc.returncode != 0:
            raise AssertionError(f"snippet failed:\n{proc.stdout}\n{proc.stderr}")
        return proc

    return run

import os
import subprocess
import sys

import pytest
from hypothesis import HealthCheck, settings

from corvane import EDA

# Property tests: a fixed, bounded run in CI (derandomized, no example
# database), a shorter one for the sanitized build, a long one by hand:
#   CORVANE_HYPOTHESIS=long .venv/bin/python -m pytest tests/test_engine_generated.py
_HYPOTHESIS = dict(
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large, HealthCheck.filter_too_much],
    print_blob=True,
)
settings.register_profile("ci", max_examples=2000, derandomize=True, database=None, **_HYPOTHESIS)
settings.register_profile("short", max_examples=60, derandomize=True, database=None, **_HYPOTHESIS)
settings.register_profile("long", max_examples=20000, **_HYPOTHESIS)
settings.load_profile(os.environ.get("CORVANE_HYPOTHESIS", "ci"))


@pytest.fixture
def eda():
    """A fresh analysis object."""
    return EDA()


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

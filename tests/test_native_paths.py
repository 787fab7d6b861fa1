"""The native paths are taken where their proofs hold.

Every other test of the correlation kernels and the native row hashes compares
results with pandas, and those stay right when the engine falls back to pandas
(after a pandas change that a proof no longer accepts, say). Here a profiler
sees which pandas functions a call enters.
"""
import sys

import numpy as np
import pandas as pd
import pandas.core.util.hashing
import pytest

from corvane import EDA

pytestmark = pytest.mark.filterwarnings("ignore")


def entered_during(fn):
    """fn's result, and the (code, frame locals) of every Python function it enters."""
    entered = []

    def profile(frame, event, arg):
        if event == "call":
            entered.append((frame.f_code, dict(frame.f_locals)))

    sys.setprofile(profile)
    try:
        result = fn()
    finally:
        sys.setprofile(None)
    return result, entered


def float_frame_with_missing_cells():
    rng = np.random.default_rng(5)
    values = rng.normal(size=(300, 4))
    values[rng.random(values.shape) < 0.05] = np.nan
    values[0] = np.nan  # every column has a missing cell
    df = pd.DataFrame(values, columns=["a", "b", "c", "d"])
    df["a_again"] = df["a"]
    return df


@pytest.mark.parametrize("method", ["pearson", "spearman"])
def test_plain_float_frame_takes_the_native_matrix_and_row_hashes(method):
    df = float_frame_with_missing_cells()
    report, entered = entered_during(lambda: EDA().eda_report_and_score(df, corr_method=method))

    assert not [code for code, _ in entered if code is pd.DataFrame.corr.__code__]
    # A float column with missing cells reaches pandas' hashing filled with text.
    hashing = pandas.core.util.hashing.hash_pandas_object.__code__
    hashed = [args["obj"] for code, args in entered if code is hashing]
    assert not [obj for obj in hashed if obj.dtype == object and (obj == "__NAN__").any()]
    assert report.schema["duplicate_cols_examples"] == [("a_again", "a")]

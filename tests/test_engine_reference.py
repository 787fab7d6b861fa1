"""The engine against the plain-Python model, frame by frame, and the frame left as it was."""
import numpy as np
import pandas as pd
import pytest

import corvane
from frames import EXPECTED_ERRORS, assert_frame_unchanged, frame_state, sample_frames
from helpers import seed_of
from reference import check_engine_against_model

pytestmark = pytest.mark.filterwarnings("ignore")

FRAMES = sample_frames()
FRAME_IDS = [fid for fid, _df, _options in FRAMES]


@pytest.mark.parametrize("fid, df, options", FRAMES, ids=FRAME_IDS)
def test_engine_matches_model_and_leaves_the_frame_unchanged(fid, df, options):
    df = df.copy(deep=True)
    df.attrs = {"source": fid, "notes": ["kept"]}
    before = frame_state(df)
    # the model and the engine each run once, from the same seed
    want = check_engine_against_model(corvane, df, options, seed=seed_of(fid))
    assert_frame_unchanged(df, before)
    if fid in EXPECTED_ERRORS:
        assert want is None, "both returned a report, but the frame should make the call fail"
        with pytest.raises(EXPECTED_ERRORS[fid]):
            corvane.EDA().eda_report_and_score(df, **options)
        assert_frame_unchanged(df, before)
    else:
        assert want is not None


REBOUND_FRAMES = [
    "mixed-300-target",
    "targets-several",
    "spearman-fallback",
    "float-nan-inf",
    "hourly-400-targets",
    "weekly-trend",
    "target-text-and-numeric",
]
REBOUND = [
    {"_mi_reg": None},
    {"_adfuller": None},
    {"scipy_skew": None},
    {"scipy_kurtosis": None},
    {"spearmenr": None},
    {"_mi_reg": None, "spearmenr": None},
]


@pytest.mark.parametrize("names", REBOUND, ids=["+".join(names) for names in REBOUND])
@pytest.mark.parametrize(
    "fid, df, options",
    [frame for frame in FRAMES if frame[0] in REBOUND_FRAMES],
    ids=[fid for fid in FRAME_IDS if fid in REBOUND_FRAMES],
)
def test_engine_matches_model_with_rebound_module_names(monkeypatch, names, fid, df, options):
    for name, value in names.items():
        monkeypatch.setattr(corvane, name, value)
    assert check_engine_against_model(corvane, df, options, seed=seed_of(fid)) is not None

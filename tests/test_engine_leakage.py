"""Leakage hints: target-like names, near-perfect correlation, identical columns; per-target scores."""
import numpy as np
import pandas as pd
import pytest

from corvane import EDA
from helpers import DtypeRaises, FixedLeakageHints, run

pytestmark = pytest.mark.filterwarnings("ignore")

GE = "\u2265"


def hints(df_X, y):
    got = EDA()._leakage_hints_per_target(df_X, y)
    assert type(got) is tuple and len(got) == 2
    score, reasons = got
    assert type(score) is float and type(reasons) is list
    return score, reasons


def name_reason(label):
    return f"Column name '{label}' looks target-like."


Y = pd.Series([3.0, 1.0, 4.0, 1.0, 5.0, 9.0, 2.0, 6.0, 5.0, 3.0], name="y")
NOISE = [0.0, 1.0, 0.0, 2.0, 0.0, 1.0, 3.0, 0.0, 1.0, 0.0]


@pytest.mark.parametrize(
    "name, hit",
    [
        ("target", True), ("Target_lag1", True), ("labels", True), ("relabelled", True), ("y_true", True),
        ("Y_TRUE_v2", True), ("groundtruth", True), ("ground_truth", True), ("GROUND-TRUTH", True),
        ("my_LABEL", True), ("ytrue", False), ("y-true", False), ("ground truth", False), ("ground__truth", False),
        ("y", False), ("tar get", False), ("lab", False),
    ],
)
def test_target_like_names(name, hit):
    score, reasons = hints(pd.DataFrame({name: NOISE}), Y)
    assert reasons == ([name_reason(name)] if hit else [])
    assert score == (0.85 if hit else 1.0)


@pytest.mark.parametrize(
    "label, text",
    [(("target", 1), "('target', 1)"), (7, None), (2.5, None), (("a", "label"), "('a', 'label')")],
    ids=["tuple-hit", "int", "float", "tuple-hit-second"],
)
def test_names_are_matched_in_their_str_form(label, text):
    score, reasons = hints(pd.DataFrame({label: NOISE}), Y)
    assert reasons == ([name_reason(text)] if text else [])


def test_every_target_like_name_costs_015_without_a_cap():
    names = ["target", "Target_lag1", "labels", "relabelled", "y_true", "groundtruth", "GROUND-TRUTH"]
    score, reasons = hints(pd.DataFrame({n: NOISE for n in names}), Y)
    assert reasons == [name_reason(n) for n in names]
    assert score == 0.0
    two_score, _ = hints(pd.DataFrame({n: NOISE for n in names[:2]}), Y)
    assert two_score == 1.0 - 0.15 - 0.15


def test_copy_under_a_neutral_name():
    score, reasons = hints(pd.DataFrame({"copy": Y.to_numpy(), "noise": NOISE}), Y)
    assert reasons == [f"Columns with |r|{GE}0.99 to target: ['copy']", "Columns identical to target: ['copy']"]
    assert score == 1.0 - 0.35 - 0.5


def test_copy_under_a_target_like_name():
    score, reasons = hints(pd.DataFrame({"target_copy": Y.to_numpy()}), Y)
    assert reasons == [
        name_reason("target_copy"),
        f"Columns with |r|{GE}0.99 to target: ['target_copy']",
        "Columns identical to target: ['target_copy']",
    ]
    assert score == 0.0


@pytest.mark.parametrize(
    "feature, hit",
    [
        (-2.0 * Y.to_numpy() + 1.0, True),                                  # r = -1
        (Y.to_numpy() + np.array(NOISE) * 0.05, True),                      # r about 0.999
        (Y.to_numpy() + np.array([0.0, 3, 0, -3, 0, 3, 0, -3, 0, 0]), False),  # r about 0.83
        (np.ones(10), False),                                               # NaN coefficient
    ],
    ids=["minus-one", "0.999", "0.83", "constant"],
)
def test_correlation_check(feature, hit):
    r = abs(np.corrcoef(feature, Y)[0, 1]) if feature.std() else float("nan")
    assert bool(r >= 0.99) is hit
    score, reasons = hints(pd.DataFrame({"f": feature}), Y)
    assert reasons == ([f"Columns with |r|{GE}0.99 to target: ['f']"] if hit else [])
    assert score == (0.65 if hit else 1.0)


def test_twelve_correlated_features_name_five_and_cost_once():
    df = pd.DataFrame({f"c{i:02d}": Y.to_numpy() * (i + 1) for i in range(12)})
    score, reasons = hints(df, Y)
    assert reasons == [
        f"Columns with |r|{GE}0.99 to target: ['c00', 'c01', 'c02', 'c03', 'c04']",
        "Columns identical to target: ['c00']",
    ]
    assert score == 1.0 - 0.35 - 0.5


def test_identical_columns_name_three_and_cost_once():
    y = pd.Series(list("abcabcabca"))
    df = pd.DataFrame({f"t{i}": list("abcabcabca") for i in range(5)})
    score, reasons = hints(df, y)
    # a text target: no correlation check
    assert reasons == ["Columns identical to target: ['t0', 't1', 't2']"]
    assert score == 0.5


def test_integer_target_copy_stored_as_floats_is_correlated_not_identical():
    y = pd.Series(np.arange(10) * 3 % 7)
    score, reasons = hints(pd.DataFrame({"f": y.astype(float)}), y)
    assert reasons == [f"Columns with |r|{GE}0.99 to target: ['f']"]
    assert score == 0.65


def test_boolean_target_is_checked_for_correlation_but_boolean_features_are_not():
    y = pd.Series([True, False] * 5)
    score, reasons = hints(pd.DataFrame({"i": y.astype(int), "b": y.copy()}), y)
    assert reasons == [f"Columns with |r|{GE}0.99 to target: ['i']", "Columns identical to target: ['b']"]


def test_non_numeric_features_skip_the_correlation_check():
    y = pd.Series(np.arange(10.0))
    score, reasons = hints(pd.DataFrame({"t": [str(v) for v in range(10)], "b": [True] * 10}), y)
    assert (score, reasons) == (1.0, [])


def test_failing_check_keeps_what_was_found_before_it():
    df = pd.DataFrame({"label": NOISE, "x": Y.to_numpy()})
    score, reasons = hints(df, DtypeRaises(ValueError("dtype")))
    assert (score, reasons) == (0.85, [name_reason("label")])


def test_checks_let_non_exception_errors_through():
    with pytest.raises(KeyboardInterrupt):
        hints(pd.DataFrame({"x": NOISE}), DtypeRaises(KeyboardInterrupt()))


# ---- the stage in the report -------------------------------------------------------------------


def leakage_frame():
    y = np.array([3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8])
    return pd.DataFrame(
        {
            "copy": y.copy(),
            "noise": [0.5, 0.1, 0.2, 0.9, 0.3, 0.3, 0.7, 0.1, 0.8, 0.4, 0.6, 0.2],
            "y": y,
            "y2": y.copy(),
        }
    )


def test_targets_are_dropped_from_the_features_for_every_target():
    rep = run(leakage_frame(), target=["y", "y2"])
    reasons = f"Columns with |r|{GE}0.99 to target: ['copy']; Columns identical to target: ['copy']"
    assert [r for r in rep["recommendations"] if r.startswith("Leakage")] == [
        f"Leakage hints for 'y': {reasons}",
        f"Leakage hints for 'y2': {reasons}",
    ]
    assert rep["score_breakdown_by_target"]["y"]["leakage_risk"] == 1.0 - 0.35 - 0.5
    assert rep["score_breakdown_by_target"]["y2"]["leakage_risk"] == 1.0 - 0.35 - 0.5


def test_target_without_signs_scores_one_and_has_no_sentence():
    df = leakage_frame().drop(columns=["copy", "y2"])
    rep = run(df, target="y")
    assert rep["score_breakdown"]["leakage_risk"] == 1.0
    assert not any(r.startswith("Leakage") for r in rep["recommendations"])


class Counting(EDA):
    def __init__(self):
        super().__init__()
        self.calls = []

    def _leakage_hints_per_target(self, df_X, y):
        self.calls.append((list(df_X.columns), y.name, list(y.index)))
        return EDA._leakage_hints_per_target(self, df_X, y)


def test_stage_passes_the_features_and_each_target_column():
    eda = Counting()
    df = leakage_frame()
    df.index = [10 * i for i in range(len(df))][::-1]
    rep = run(df, eda, target=["y", "zz", "y"])
    assert eda.calls == [(["copy", "noise", "y2"], "y", list(df.index))] * 2
    assert [r for r in rep["recommendations"] if r.startswith("Leakage")] == [
        f"Leakage hints for 'y': Columns with |r|{GE}0.99 to target: ['copy', 'y2']; "
        "Columns identical to target: ['copy', 'y2']"
    ]


def test_datetime_col_stays_among_the_features():
    eda = Counting()
    df = pd.DataFrame({"when": pd.date_range("2022-01-01", periods=30, freq="D"), "y": np.arange(30.0)})
    run(df, eda, target="y", datetime_col="when")
    assert eda.calls == [(["when"], "y", list(range(30)))]


def test_no_target_no_leakage_call():
    eda = Counting()
    rep = run(leakage_frame(), eda)
    assert eda.calls == []
    assert rep["score_breakdown"]["leakage_risk"] == 1.0


def test_scores_and_reasons_come_from_the_method():
    df = pd.DataFrame({"a": [1.0, 2.0, 3.0], "b": [3.0, 1.0, 2.0], "x": [0.0, 1.0, 1.0]})
    eda = FixedLeakageHints([(0.25, ["one", "two"]), (0.75, [])])
    rep = run(df, eda, target=["a", "b"])
    assert rep["score_breakdown_by_target"]["a"]["leakage_risk"] == 0.25
    assert rep["score_breakdown_by_target"]["b"]["leakage_risk"] == 0.75
    assert rep["score_breakdown"]["leakage_risk"] == 0.5
    assert [r for r in rep["recommendations"] if r.startswith("Leakage")] == ["Leakage hints for 'a': one; two"]

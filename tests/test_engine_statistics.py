"""The guarded statistics helpers on hand-worked values, their None tests and their guards."""
import math

import numpy as np
import pandas as pd
import pytest

import corvane
from corvane import EDA
from helpers import FloatRaises

pytestmark = pytest.mark.filterwarnings("ignore")

NAN = float("nan")
INF = float("inf")


class Raises:
    """A callable standing in for a library function; it records its call and raises."""

    def __init__(self, exc):
        self.exc = exc
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        raise self.exc


class Returns:
    def __init__(self, value):
        self.value = value
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return self.value


# ---- _pct ------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "value, expected",
    [
        (0.3, 0.3), (-0.5, 0.0), (1.7, 1.0), (1, 1.0), (0, 0.0), (True, 1.0), (False, 0.0),
        (NAN, 1.0), (INF, 1.0), (-INF, 0.0), (None, 0.0), ("0.25", 0.25), (" 0.75 ", 0.75), ("abc", 0.0),
        ("nan", 1.0), (np.float64(0.4), 0.4), (np.int64(3), 1.0), (np.array([0.6]), 0.6), ([0.5], 0.0),
        (FloatRaises(ValueError("no")), 0.0), (-0.0, 0.0), (1e-300, 1e-300),
    ],
    ids=lambda v: repr(v) if not isinstance(v, FloatRaises) else "float-raises",
)
def test_pct(eda, value, expected):
    got = eda._pct(value)
    assert type(got) is float and got == expected


def test_pct_keeps_the_sign_of_zero_from_the_constant(eda):
    # max(0.0, -0.0) keeps its first argument
    assert math.copysign(1.0, eda._pct(-0.0)) == 1.0


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit, GeneratorExit])
def test_pct_lets_non_exception_errors_through(eda, exc):
    with pytest.raises(exc):
        eda._pct(FloatRaises(exc()))


# ---- _safe_skew and _safe_kurtosis -------------------------------------------------------


@pytest.mark.parametrize(
    "values, skew, kurt",
    [
        ([0.0, 0.0, 5.0], 1 / math.sqrt(2), -1.5),
        ([0.0, 0.0, np.nan, 5.0, np.inf, -np.inf], 1 / math.sqrt(2), -1.5),
        ([1.0, 2.0, 3.0], 0.0, -1.5),
        ([-1.0, 1.0], 0.0, -2.0),
    ],
    ids=["0-0-5", "0-0-5-with-nan-and-infinities", "1-2-3", "two-points"],
)
def test_skew_and_kurtosis_hand_values(eda, values, skew, kurt):
    arr = np.array(values)
    got_skew, got_kurt = eda._safe_skew(arr), eda._safe_kurtosis(arr)
    assert type(got_skew) is float and type(got_kurt) is float
    assert got_skew == pytest.approx(skew, abs=1e-12)
    assert got_kurt == pytest.approx(kurt, abs=1e-12)


def test_non_finite_values_are_dropped_before_scipy(eda):
    plain = np.array([1.0, 2.0, 5.0, 7.0, 11.0])
    dirty = np.array([1.0, np.nan, 2.0, np.inf, 5.0, -np.inf, 7.0, 11.0])
    assert eda._safe_skew(dirty) == eda._safe_skew(plain)
    assert eda._safe_kurtosis(dirty) == eda._safe_kurtosis(plain)


@pytest.mark.parametrize("values", [[3.0, 3.0, 3.0], [], [np.nan, np.inf]], ids=["constant", "empty", "no-finite"])
def test_scipy_nan_stays_a_float_nan(eda, values):
    for method in (eda._safe_skew, eda._safe_kurtosis):
        got = method(np.array(values))
        assert type(got) is float and math.isnan(got)


@pytest.mark.parametrize("argument", [[1.0, 2.0, 9.0], "text", None], ids=["list", "text", "none"])
def test_unusable_arguments_give_none(eda, argument):
    assert eda._safe_skew(argument) is None
    assert eda._safe_kurtosis(argument) is None


@pytest.mark.parametrize(
    "name, method, kwargs",
    [
        ("scipy_skew", "_safe_skew", {"nan_policy": "omit"}),
        ("scipy_kurtosis", "_safe_kurtosis", {"fisher": True, "nan_policy": "omit"}),
    ],
)
def test_skew_and_kurtosis_call_the_module_name(monkeypatch, eda, name, method, kwargs):
    stub = Returns(np.float64(0.25))
    monkeypatch.setattr(corvane, name, stub)
    got = getattr(eda, method)(np.array([1.0, np.nan, 2.0, np.inf, 4.0]))
    assert type(got) is float and got == 0.25
    ((args, got_kwargs),) = stub.calls
    assert len(args) == 1 and args[0].tolist() == [1.0, 2.0, 4.0]
    assert got_kwargs == kwargs


@pytest.mark.parametrize("name, method", [("scipy_skew", "_safe_skew"), ("scipy_kurtosis", "_safe_kurtosis")])
def test_skew_and_kurtosis_none_name_and_guard(monkeypatch, eda, name, method):
    monkeypatch.setattr(corvane, name, None)
    assert getattr(eda, method)("not touched") is None
    monkeypatch.setattr(corvane, name, Raises(ValueError("bad")))
    assert getattr(eda, method)(np.arange(5.0)) is None
    monkeypatch.setattr(corvane, name, Returns("not a number"))
    assert getattr(eda, method)(np.arange(5.0)) is None
    for exc in (KeyboardInterrupt, SystemExit):
        monkeypatch.setattr(corvane, name, Raises(exc()))
        with pytest.raises(exc):
            getattr(eda, method)(np.arange(5.0))


# ---- _spearman_abs -------------------------------------------------------------------------


@pytest.mark.parametrize(
    "x, y, expected",
    [
        (np.arange(5.0), -np.arange(5.0), 1.0),
        (np.arange(5.0), np.arange(5.0) ** 3, 1.0),
        ([1.0, 2.0, 3.0, 4.0, 5.0], [5.0, 3.0, 4.0, 1.0, 2.0], 0.8),
        ([1.0, 2.0, 3.0, 4.0], [1.0, 3.0, 2.0, 4.0], 0.8),
    ],
    ids=["decreasing", "monotone", "rho-minus-0.8", "rho-0.8"],
)
def test_spearman_abs_hand_values(eda, x, y, expected):
    got = eda._spearman_abs(x, y)
    assert type(got) is float and got == pytest.approx(expected, abs=1e-12)


@pytest.mark.parametrize(
    "x, y",
    [(np.ones(5), np.arange(5.0)), (np.arange(5.0), np.arange(4.0)), ("a", None)],
    ids=["constant", "different-lengths", "garbage"],
)
def test_spearman_abs_none_cases(eda, x, y):
    assert eda._spearman_abs(x, y) is None


def test_spearman_abs_calls_the_module_name(monkeypatch, eda):
    stub = Returns((np.float64(-0.4), 0.01))
    monkeypatch.setattr(corvane, "spearmenr", stub)
    x, y = np.array([1.0, np.nan]), np.array([2.0, 3.0])
    got = eda._spearman_abs(x, y)
    assert type(got) is float and got == 0.4
    ((args, kwargs),) = stub.calls
    assert args[0] is x and args[1] is y and kwargs == {"nan_policy": "omit"}


@pytest.mark.parametrize(
    "result, expected",
    [((NAN, 0.5), None), ((-1.0, 0.0), 1.0), ((0.3, 0.2, 0.1), None), ((0.3,), None), (0.3, None)],
    ids=["nan", "minus-one", "three-values", "one-value", "scalar"],
)
def test_spearman_abs_unpacks_two_values(monkeypatch, eda, result, expected):
    monkeypatch.setattr(corvane, "spearmenr", Returns(result))
    assert eda._spearman_abs([1.0], [2.0]) == expected


def test_spearman_abs_none_name_and_guard(monkeypatch, eda):
    monkeypatch.setattr(corvane, "spearmenr", None)
    assert eda._spearman_abs(np.arange(5.0), np.arange(5.0)) is None
    monkeypatch.setattr(corvane, "spearmenr", Raises(ValueError("bad")))
    assert eda._spearman_abs(np.arange(5.0), np.arange(5.0)) is None
    monkeypatch.setattr(corvane, "spearmenr", Raises(KeyboardInterrupt()))
    with pytest.raises(KeyboardInterrupt):
        eda._spearman_abs(np.arange(5.0), np.arange(5.0))


# ---- _iqr_outlier_share ----------------------------------------------------------------------


@pytest.mark.parametrize(
    "values, expected",
    [
        ([1, 2, 3, 4, 5, 100], 1 / 6),           # q1 2.25, q3 4.75, fences -1.5 and 8.5
        ([-100, 1, 2, 3, 4, 5], 1 / 6),          # q1 1.25, q3 3.75, low fence -2.5
        ([9, 1, 7, 3], 0.0),                     # fewer than five values
        ([0, 0, 0, 0, 0, 0, 100], 0.0),          # interquartile range 0
        ([1, 2, 3, 4, np.nan, np.inf], 0.0),     # four finite values left
        ([1, 2, 3, 4, 5, 8.5], 0.0),             # on the high fence
        ([1, 2, 3, 4, 5, 8.50001], 1 / 6),       # just above it
        ([1, 2, 3, 4, 5, 100, np.nan, -np.inf], 1 / 6),  # non-finite values leave the denominator
        ([1, 2, 3, 4, 5], 0.0),
        ([-50, 1, 2, 3, 4, 5, 6, 7, 50], 2 / 9),
    ],
)
def test_iqr_outlier_share(eda, values, expected):
    got = eda._iqr_outlier_share(np.array(values, dtype=float))
    assert type(got) is float and got == expected


@pytest.mark.parametrize(
    "argument, error",
    [([1.0, 2.0, 3.0, 4.0, 5.0], TypeError), (np.array([1, "a", None, 2, 3], dtype=object), TypeError)],
    ids=["plain-list", "object-array"],
)
def test_iqr_outlier_share_has_no_guard(eda, argument, error):
    with pytest.raises(error):
        eda._iqr_outlier_share(argument)


# ---- _corr_proportion_strong -------------------------------------------------------------------


def corr2(v):
    return pd.DataFrame([[1.0, v], [v, 1.0]])


@pytest.mark.parametrize(
    "corr, expected",
    [
        (pd.DataFrame(), 0.0),
        (None, 0.0),
        (np.array([[1.0, 0.99], [0.99, 1.0]]), 0.0),   # no attribute empty: counts as empty
        (corr2(0.95), 1.0),
        (corr2(-0.97), 1.0),
        (corr2(0.9499), 0.0),
        (pd.DataFrame([[1.0, 0.99, 0.1], [0.99, 1.0, 0.2], [0.1, 0.2, 1.0]]), 2 / 6),
        (pd.DataFrame([[1.0]]), 0.0),
        (pd.DataFrame([[1.0, np.nan, 0.99], [np.nan, np.nan, np.nan], [0.99, np.nan, 1.0]]), 2 / 6),
        (pd.DataFrame([[1.0, 0.99], [0.2, 1.0]]), 0.5),  # both triangles count
    ],
    ids=["empty", "none", "ndarray", "0.95", "-0.97", "0.9499", "one-pair-of-three", "1x1", "nan-column",
         "asymmetric"],
)
def test_corr_proportion_strong(eda, corr, expected):
    got = eda._corr_proportion_strong(corr, thr=0.95)
    assert type(got) is float and got == expected


def test_corr_proportion_strong_threshold_zero_counts_the_diagonal(eda):
    # the diagonal is set to 0.0 and 0.0 >= 0.0, so 4 strong cells over 2 off-diagonal ones
    assert eda._corr_proportion_strong(corr2(0.5), 0.0) == 2.0


def test_corr_proportion_strong_leaves_the_matrix_alone(eda):
    corr = corr2(-0.97)
    before = corr.copy()
    assert eda._corr_proportion_strong(corr, 0.95) == 1.0
    pd.testing.assert_frame_equal(corr, before)


def test_corr_proportion_strong_with_pd_none(monkeypatch, eda):
    monkeypatch.setattr(corvane, "pd", None)
    assert eda._corr_proportion_strong(corr2(0.99), 0.95) == 0.0


def test_corr_proportion_strong_has_no_guard(eda):
    with pytest.raises(TypeError):
        eda._corr_proportion_strong(pd.DataFrame([["a", "b"], ["c", "d"]]), 0.95)


# ---- all six: self is not read ------------------------------------------------------------------


@pytest.mark.parametrize(
    "name, args, expected",
    [
        ("_pct", (2.0,), 1.0),
        ("_safe_skew", (np.array([1.0, 2.0, 3.0]),), 0.0),
        ("_safe_kurtosis", (np.array([-1.0, 1.0]),), -2.0),
        ("_spearman_abs", (np.arange(4.0), np.arange(4.0)), 1.0),
        ("_iqr_outlier_share", (np.array([1.0, 2.0, 3.0, 4.0, 5.0, 100.0]),), 1 / 6),
        ("_corr_proportion_strong", (corr2(0.99), 0.95), 1.0),
    ],
)
def test_helpers_do_not_read_self(name, args, expected):
    assert getattr(EDA, name)(None, *args) == pytest.approx(expected)

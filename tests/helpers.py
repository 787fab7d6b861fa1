"""Helpers shared by several test modules: the engine call, tiny frames, a stand-in for the ADF test, EDA
subclasses whose steps give fixed results, values that raise, and the table of native method signatures."""
import dataclasses
import inspect
import zlib

import numpy as np
import pandas as pd

import corvane
from corvane import EDA, EdaReport, EdaScoreBreakdown

COMPONENTS = [f.name for f in dataclasses.fields(EdaScoreBreakdown)]


def run(df, eda=None, **options):
    """The report of one analysis, as a dict."""
    return (eda or EDA()).eda_report_and_score(df, **options).to_dict()


def seed_of(fid):
    # a fixed seed per frame, so that mutual information differs between frames
    return zlib.crc32(fid.encode()) % (2**31)


# ---- frames -------------------------------------------------------------------------------------


def daily(n, **columns):
    """n rows on consecutive days from 2022-01-01; one column v = 0, 1, 2, ... unless columns are given."""
    return pd.DataFrame(columns or {"v": np.arange(float(n))}, index=pd.date_range("2022-01-01", periods=n, freq="D"))


class SubFrame(pd.DataFrame):
    @property
    def _constructor(self):
        return SubFrame


# ---- the ADF test --------------------------------------------------------------------------------


class AdfStub:
    """Stands in for the ADF test that corvane calls by the module-level name _adfuller. Each call is kept
    in calls as (args, kwargs) and returns a tuple shaped like the real test's, with the p-value second.
    pvalue is one p-value for every series, or a dict from a series' first value to its p-value; a p-value
    that is an exception is raised instead."""

    def __init__(self, pvalue=0.05):
        self.pvalue = pvalue
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        pvalue = self.pvalue
        if isinstance(pvalue, dict):
            pvalue = pvalue[float(args[0].iloc[0])]
        if isinstance(pvalue, BaseException):
            raise pvalue
        return (-1.0, pvalue, 1, 30, {}, 0.0)


# ---- EDA with a step of fixed outcome -----------------------------------------------------------


class FixedOutlierShare(EDA):
    """Every numeric column has the given outlier share."""

    def __init__(self, share):
        super().__init__()
        self.share = share

    def _iqr_outlier_share(self, arr):
        return self.share


class FixedLeakageHints(EDA):
    """The leakage hints are the given (score, reasons) results, one per call, in turn."""

    def __init__(self, results):
        super().__init__()
        self.results = list(results)

    def _leakage_hints_per_target(self, df_X, y):
        return self.results.pop(0)


# ---- values that raise --------------------------------------------------------------------------


class DtypeRaises:
    """An object whose dtype attribute raises the given exception."""

    def __init__(self, exc):
        self.exc = exc

    @property
    def dtype(self):
        raise self.exc


class FloatRaises:
    """A value whose conversion to float raises the given exception."""

    def __init__(self, exc):
        self.exc = exc

    def __float__(self):
        raise self.exc


# ---- native method signatures -------------------------------------------------------------------


NDARRAY = inspect.formatannotation(corvane.NDArray)
FRAME = "pandas.core.frame.DataFrame"
SERIES = "pandas.core.series.Series"

ENGINE_DOC = (
    "\n"
    "        Regression-only EDA with a 0\u2013100 DNN suitability score.\n"
    "        - Targets can be: None, a single column name, or a list of column names.\n"
    "        - Features may be numeric and/or categorical (target must be numeric).\n"
    "        - Numeric\u2194target relevance: mutual_info_regression (if available) else Spearman |\u03c1|.\n"
    "        - Categorical\u2194target relevance: correlation ratio (\u03b7\u00b2) (no extra deps).\n"
    "        - Time-series diagnostics are read-only (no feature engineering).\n"
    "        "
)

# Every native method: its class, name, signature text and docstring. The EDA rows follow the class
# namespace; from _is_categorical on they are the analysis engine's methods.
METHOD_SIGNATURES = [
    (EdaScoreBreakdown, "weighted_total", "(self) -> float", None),
    (EdaReport, "to_dict", "(self) -> Dict[str, Any]", None),
    (EDA, "__init__", "(self)", None),
    (EDA, "__getattr__", "(self, name: str) -> Any", None),
    (EDA, "__dir__", "(self)", None),
    (EDA, "_is_public", "(self, name: str) -> bool", None),
    (EDA, "_dir_safe", "(self, mod: Optional[module]) -> List[str]", None),
    (
        EDA,
        "_union_attrs",
        "(self) -> List[str]",
        "Union of public attributes across available backends (plus tarvo EDA API & public aliases).",
    ),
    (EDA, "_is_categorical", f"(self, s: {SERIES}) -> bool", None),
    (EDA, "_is_numeric", f"(self, s: {SERIES}) -> bool", None),
    (EDA, "_safe_skew", f"(self, x: {NDARRAY}) -> Optional[float]", None),
    (EDA, "_safe_kurtosis", f"(self, x: {NDARRAY}) -> Optional[float]", None),
    (EDA, "_spearman_abs", f"(self, x: {NDARRAY}, y: {NDARRAY}) -> Optional[float]", None),
    (EDA, "_pct", "(self, x: float) -> float", None),
    (EDA, "_iqr_outlier_share", f"(self, arr: {NDARRAY}) -> float", None),
    (EDA, "_corr_proportion_strong", f"(self, corr: {FRAME}, thr: float) -> float", None),
    (EDA, "_canonical_time_lags", "(self, freq: Optional[str]) -> List[int]", None),
    (EDA, "_autocorr_at_lags", "(self, series: 'pd.Series', lags: List[int]) -> Dict[int, float]", None),
    (EDA, "_seasonality_strength", "(self, ac_map: Dict[int, float]) -> float", None),
    (
        EDA,
        "_correlation_ratio_num_cat",
        f"(self, y: {SERIES}, x_cat: {SERIES}) -> Optional[float]",
        "Correlation ratio \u03b7\u00b2 for numeric y and categorical x.",
    ),
    (
        EDA,
        "_leakage_hints_per_target",
        f"(self, df_X: {FRAME}, y: {SERIES}) -> Tuple[float, List[str]]",
        "Leakage score (1=good) and reasons for a single target.",
    ),
    (
        EDA,
        "eda_report_and_score",
        f"(self, df: {FRAME}, *, target: Union[str, List[str], NoneType] = None, "
        "datetime_col: Optional[str] = None, freq: Optional[str] = None, max_mi_features: int = 60, "
        "max_cat_features: int = 80, corr_method: str = 'spearman') -> corvane.EdaReport",
        ENGINE_DOC,
    ),
    (
        EDA,
        "eda",
        f"(self, df: {FRAME}, **kwargs) -> corvane.EdaReport",
        "Shorthand for eda_report_and_score(...), regression-only; supports multi-target.",
    ),
    (EDA, "eda_md", f"(self, df: {FRAME}, **kwargs) -> str", "Return a Markdown EDA summary string."),
    (EDA, "eda_print", f"(self, df: {FRAME}, **kwargs) -> None", "Print a readable EDA summary to stdout."),
]

_FIRST_ENGINE_ROW = [row[1] for row in METHOD_SIGNATURES].index("_is_categorical")
# the records' and the facade's rows, as (cls, name, signature, doc)
RECORD_AND_FACADE_METHODS = METHOD_SIGNATURES[:_FIRST_ENGINE_ROW]
# the engine's rows, as (name, signature, doc)
ENGINE_METHODS = [(name, signature, doc) for _cls, name, signature, doc in METHOD_SIGNATURES[_FIRST_ENGINE_ROW:]]

"""EdaScoreBreakdown.weighted_total and EdaReport.to_dict."""
import dataclasses
import math
import sys

import numpy as np
import pytest

from corvane import EdaReport, EdaScoreBreakdown
from helpers import COMPONENTS


def breakdown(default=0.0, **values):
    return EdaScoreBreakdown(**{name: values.get(name, default) for name in COMPONENTS})


def report(**overrides):
    fields = dict(
        schema={"n_rows": 3}, missingness={}, distributions={}, relationships={},
        time_series={}, target={}, score_breakdown=breakdown(1.0),
        suitability_score=100.0, recommendations=["a"],
    )
    fields.update(overrides)
    return EdaReport(**fields)


def test_breakdown_fields_in_order():
    assert COMPONENTS == [
        "size_adequacy", "feature_to_row_ratio", "missingness", "categorical_cardinality",
        "target_quality", "multicollinearity", "scale_heterogeneity", "outliers", "ts_quality",
        "leakage_risk", "redundancy", "split_viability", "meta_completeness",
    ]


@pytest.mark.parametrize(
    "record, expected",
    [
        (breakdown(1.0), 1.0),
        (breakdown(0.0), 0.0),
        (breakdown(size_adequacy=1.0), 0.15),
        (breakdown(leakage_risk=1.0), 0.06),
        (breakdown(feature_to_row_ratio=1.0), 0.1),
        (breakdown(categorical_cardinality=1.0), 0.08),
        (breakdown(1, size_adequacy=1), 1.0),
        (breakdown(True), 1.0),
        (breakdown(1.0, size_adequacy=2.0), 1.15),
        (breakdown(1.0, outliers=2.0), 1.05),
        (breakdown(0.0, missingness=-1.0), -0.1),
        (breakdown(np.float64(0.5)), 0.5),
    ],
)
def test_weighted_total(record, expected):
    total = record.weighted_total()
    assert type(total) is float
    assert total == pytest.approx(expected, abs=1e-15)


def test_weighted_total_exact_values():
    # sum of integer products, then float, then / 100.0: no rounding on the way
    assert breakdown(1).weighted_total() == 1.0
    assert breakdown(0.1).weighted_total() == float(sum(0.1 * w for w in [15, 10, 10, 8, 8, 8, 5, 5, 10, 6, 5, 5, 5])) / 100.0


def test_weighted_total_nan_component_gives_nan():
    assert math.isnan(breakdown(1.0, ts_quality=float("nan")).weighted_total())


@pytest.mark.parametrize(
    "mutate, error, message",
    [
        (lambda b: setattr(b, "missingness", None), TypeError, "unsupported operand type(s) for *: 'NoneType' and 'int'"),
        (lambda b: setattr(b, "missingness", "x"), TypeError, "unsupported operand type(s) for +: 'float' and 'str'"),
        (lambda b: delattr(b, "outliers"), AttributeError, "outliers"),
        (lambda b: setattr(b, "outliers", 1j), TypeError, "float() argument must be a string or a real number, not 'complex'"),
    ],
)
def test_weighted_total_errors_reach_the_caller(mutate, error, message):
    record = breakdown(1.0)
    mutate(record)
    with pytest.raises(error) as info:
        record.weighted_total()
    assert message in str(info.value)


def test_breakdown_record_operations():
    a, b = breakdown(0.5), breakdown(0.5)
    assert a == b
    b.outliers = 0.4
    assert a != b
    assert a != dataclasses.asdict(a)
    with pytest.raises(TypeError):
        hash(a)
    with pytest.raises(TypeError):
        EdaScoreBreakdown(*([1.0] * 12))
    with pytest.raises(TypeError):
        EdaScoreBreakdown(*([1.0] * 13), bogus=1)
    assert repr(breakdown(1.0)).startswith("EdaScoreBreakdown(size_adequacy=1.0, feature_to_row_ratio=1.0,")


def test_to_dict_without_targets_has_nine_keys_holding_the_reports_objects():
    r = report()
    d = r.to_dict()
    assert list(d) == [
        "schema", "missingness", "distributions", "relationships", "time_series", "target",
        "score_breakdown", "suitability_score", "recommendations",
    ]
    for key in ["schema", "missingness", "distributions", "relationships", "time_series", "target", "recommendations"]:
        assert d[key] is getattr(r, key)
    d["schema"]["added"] = 1
    d["recommendations"].append("b")
    assert r.schema["added"] == 1 and r.recommendations == ["a", "b"]


def test_to_dict_breakdown_is_a_new_dictionary():
    r = report()
    first = r.to_dict()
    assert first["score_breakdown"] == {name: 1.0 for name in COMPONENTS}
    assert list(first["score_breakdown"]) == COMPONENTS
    r.score_breakdown.outliers = 0.0
    assert first["score_breakdown"]["outliers"] == 1.0
    first["score_breakdown"]["missingness"] = 0.0
    assert r.score_breakdown.missingness == 1.0
    second = r.to_dict()
    assert second is not first and second["schema"] is first["schema"]


@pytest.mark.parametrize(
    "by_score, by_breakdown, tail",
    [
        (None, None, []),
        ({}, None, ["suitability_score_by_target"]),
        (None, {}, ["score_breakdown_by_target"]),
        ({"y": 50.0}, {"y": {"outliers": 1.0}}, ["suitability_score_by_target", "score_breakdown_by_target"]),
    ],
)
def test_to_dict_adds_per_target_fields_unless_none(by_score, by_breakdown, tail):
    r = report(suitability_score_by_target=by_score, score_breakdown_by_target=by_breakdown)
    d = r.to_dict()
    assert list(d)[9:] == tail
    for key in tail:
        assert d[key] is getattr(r, key)


@pytest.mark.parametrize(
    "mutate, error",
    [
        (lambda r: setattr(r, "score_breakdown", {"size_adequacy": 1.0}), TypeError),
        (lambda r: delattr(r, "target"), AttributeError),
    ],
)
def test_to_dict_errors_reach_the_caller(mutate, error):
    r = report()
    mutate(r)
    with pytest.raises(error):
        r.to_dict()


def test_report_construction():
    r = EdaReport({}, {}, {}, {}, {}, {}, breakdown(), 1.0, [])
    assert r.suitability_score_by_target is None and r.score_breakdown_by_target is None
    with pytest.raises(TypeError):
        EdaReport({}, {}, {}, {}, {}, {}, breakdown(), 1.0)
    with pytest.raises(TypeError):
        hash(r)


def test_calls_do_not_leak_references():
    r = report()
    component = 0.123456
    r.score_breakdown.outliers = component
    before = (sys.getrefcount(r.schema), sys.getrefcount(component), sys.getrefcount(r))
    for _ in range(1000):
        r.score_breakdown.weighted_total()
        r.to_dict()
    assert (sys.getrefcount(r.schema), sys.getrefcount(component), sys.getrefcount(r)) == before

// The tag and rule dialogs start every opening afresh in its first paint: the tag picker's search,
// the rule editor's draft and the run preview's chosen rule are never painted as the last opening
// left them.
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { AutoTagRule } from "../foundation/records";
import { Openings } from "../foundation/openings.testutil";
import { plainTrack } from "../library/testTracks.testutil";
import { RuleEditorDialog } from "./RuleEditorDialog";
import { RuleRunPreviewDialog } from "./RuleRunPreviewDialog";
import { defaultTagState } from "./tagModel";
import { TagPickerDialog } from "./TagPickerDialog";

afterEach(cleanup);

const state = defaultTagState();
const tracks = [plainTrack("a.flac", { format: "flac" }), plainTrack("b.mp3", { format: "mp3" })];

function rule(id: string, name: string, format: string): AutoTagRule {
  return {
    id,
    name,
    enabled: true,
    order: 0,
    conditions: [{ id: `${id}-c`, field: "format", operator: "equals", value: format }],
    conditionLogic: "and",
    actions: [{ type: "addTag", tagIds: ["version:live"] }],
    createdAt: 1,
    updatedAt: 1,
  };
}
const flacRule = rule("r1", "无损", "flac");
const mp3Rule = rule("r2", "有损", "mp3");

const OPENINGS = { close: { open: false }, reopen: { open: true } };

describe("dialog openings", () => {
  it("the tag picker opens with an empty search", () => {
    const committed: string[] = [];
    render(
      <Openings
        initial={{ open: true }}
        states={OPENINGS}
        field={() => screen.queryByPlaceholderText("搜索标签...")}
        committed={committed}
      >
        {(shown) => (
          <TagPickerDialog
            open={shown.open}
            state={state}
            selectedTagIds={new Set()}
            onToggleTag={() => {}}
            onClose={() => {}}
          />
        )}
      </Openings>,
    );
    fireEvent.change(screen.getByPlaceholderText("搜索标签..."), { target: { value: "live" } });
    fireEvent.click(screen.getByText("close"));
    committed.length = 0;
    fireEvent.click(screen.getByText("reopen"));
    expect(committed).toEqual([""]);
  });

  it("the rule editor opens on the rule, not on the last opening's draft", () => {
    const committed: string[] = [];
    render(
      <Openings
        initial={{ open: true, rule: flacRule }}
        states={{
          close: { open: false, rule: flacRule },
          reopen: { open: true, rule: flacRule },
          other: { open: true, rule: mp3Rule },
        }}
        field={() => screen.queryByLabelText("规则名称")}
        committed={committed}
      >
        {(shown) => (
          <RuleEditorDialog
            open={shown.open}
            rule={shown.rule}
            state={state}
            tracks={tracks}
            onSave={() => {}}
            onClose={() => {}}
          />
        )}
      </Openings>,
    );
    fireEvent.change(screen.getByLabelText("规则名称"), { target: { value: "typed" } });
    fireEvent.click(screen.getByText("close"));
    committed.length = 0;
    fireEvent.click(screen.getByText("reopen"));
    expect(committed).toEqual(["无损"]);
    fireEvent.change(screen.getByLabelText("规则名称"), { target: { value: "typed" } });
    committed.length = 0;
    fireEvent.click(screen.getByText("other"));
    expect(committed).toEqual(["有损"]);
  });

  it("the run preview opens on the first rule's matches", () => {
    const rules = [flacRule, mp3Rule];
    const committed: string[] = [];
    render(
      <Openings
        initial={{ open: true }}
        states={OPENINGS}
        field={() => screen.queryByRole("button", { pressed: true })}
        committed={committed}
      >
        {(shown) => (
          <RuleRunPreviewDialog
            open={shown.open}
            rules={rules}
            tracks={tracks}
            state={state}
            onConfirm={() => {}}
            onClose={() => {}}
          />
        )}
      </Openings>,
    );
    expect(committed).toEqual(["无损匹配 1 首歌曲"]);
    fireEvent.click(screen.getByText("有损"));
    fireEvent.click(screen.getByText("close"));
    committed.length = 0;
    fireEvent.click(screen.getByText("reopen"));
    expect(committed).toEqual(["无损匹配 1 首歌曲"]);
  });
});

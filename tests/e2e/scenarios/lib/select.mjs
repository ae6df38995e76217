// Steps on the page's own selects: a button (aria-haspopup "listbox") that shows the chosen label
// and opens a listbox of options. Only one list is open at a time.

/** The select named `name` inside `scope` (a page, dialog or other locator). */
export function selectNamed(scope, name) {
  return scope.getByRole("button", { name, exact: true }).and(scope.locator('[aria-haspopup="listbox"]'));
}

/** The open list of whichever select is open. */
export function openList(page) {
  return page.getByRole("listbox");
}

/** The label the closed select shows. */
export async function shownChoice(select) {
  return (await select.innerText()).trim();
}

/** Opens `select` with a click and clicks the option labelled `label`; waits for the list to close. */
export async function chooseOption(select, label) {
  const page = select.page();
  await select.click();
  const list = openList(page);
  await list.getByRole("option", { name: label, exact: true }).click();
  await list.waitFor({ state: "detached" });
}

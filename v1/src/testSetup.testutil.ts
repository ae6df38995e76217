// Test set-up: the waits of Testing Library get more time, since the suites run beside other work.
import { configure } from "@testing-library/react";

configure({ asyncUtilTimeout: 4000 });
